#include "data/engines/postgres/PgEngine.h"
#include "data/schema/DbError.h"
#include "data/schema/LongWork.h"
#include "data/engines/postgres/PgDialect.h"
#include "data/schema/RegisterSchema.h"
#include "data/rows/RussianText.h"
#include "data/engines/postgres/SecretText.h"
#include "data/engines/Transaction.h"

#include <QUrl>
#include <QUrlQuery>
#include <libpq-fe.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringEncoder>
#include <algorithm>
#include <memory>
#include <poll.h>
#include <thread>

namespace {

// Type identifiers of the integer types (pg_type.dat).
constexpr Oid kInt2 = 21, kInt4 = 23, kInt8 = 20, kNumeric = 1700;

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

QString fromUtf8(const char *s)
{
    return QString::fromUtf8(s ? s : "");
}

} // namespace

struct PgEngine::Result {
    ResultPtr res;
};

PgEngine::PgEngine(QString uri, AskPassword prompt) : uri_(std::move(uri)), prompt_(std::move(prompt)) {}

PgEngine::~PgEngine()
{
    disconnect();
    forgetPassword();
}

void PgEngine::forgetPassword()
{
    if (password_)
        SecretText::wipe(*password_);
    password_.reset();
}

bool PgEngine::isPostgresUri(const QString &s)
{
    return s.startsWith(QStringLiteral("postgresql://")) || s.startsWith(QStringLiteral("postgres://"));
}

QString PgEngine::serverName() const
{
    if (!conn_) {
        // As libpq reads the address, which may name several hosts.
        char *error = nullptr;
        PQconninfoOption *options = PQconninfoParse(uri_.toUtf8().constData(), &error);
        PQfreemem(error);
        if (!options)
            return uri_.section(u'@', -1).section(u'?', 0, 0);
        QString host, port, db;
        for (PQconninfoOption *o = options; o->keyword; ++o) {
            const QString value = o->val ? QString::fromUtf8(o->val) : QString();
            if (qstrcmp(o->keyword, "host") == 0)
                host = value;
            else if (qstrcmp(o->keyword, "port") == 0)
                port = value;
            else if (qstrcmp(o->keyword, "dbname") == 0)
                db = value;
        }
        PQconninfoFree(options);
        const QStringList hosts = host.isEmpty() ? QStringList{QStringLiteral("localhost")} : host.split(u',');
        const QStringList ports = port.split(u',', Qt::SkipEmptyParts);
        QStringList each;
        for (qsizetype i = 0; i < hosts.size(); ++i) {
            const QString p = ports.isEmpty() ? QString() : ports.value(ports.size() == 1 ? 0 : i);
            each << (p.isEmpty() ? hosts[i] : hosts[i] + u':' + p);
        }
        const QString name = each.join(u',');
        return db.isEmpty() ? name : name + u'/' + db;
    }
    return QStringLiteral("%1@%2:%3/%4")
        .arg(fromUtf8(PQuser(conn_)), fromUtf8(PQhost(conn_)), fromUtf8(PQport(conn_)), fromUtf8(PQdb(conn_)));
}

int PgEngine::answerTimeoutSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("PUPIL_REGISTER_SERVER_TIMEOUT", &ok);
    return ok && s > 0 ? s : 15;
}

void PgEngine::connect()
{
    if (conn_) {
        if (PQstatus(conn_) == CONNECTION_OK)
            return;
        disconnect();
    }
    const QByteArray dsn = uri_.toUtf8();
    // Every wait on the server ends: a server that cannot be reached within
    // the time, or whose connection goes quiet, counts as not answering.
    // Given before the address, so that what the address says wins.
    const QByteArray timeout = QByteArray::number(answerTimeoutSeconds());
    const QByteArray userTimeout = QByteArray::number(answerTimeoutSeconds() * 1000);
    for (;;) {
        QByteArray pw = password_ ? password_->toUtf8() : QByteArray();
        const char *keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout", "dbname", "client_encoding",
                              "application_name", password_ ? "password" : nullptr, nullptr};
        const char *values[] = {timeout.constData(), "1", "10", "5", "3", userTimeout.constData(),
                                dsn.constData(), "UTF8", "pupil-register", pw.constData(), nullptr};
        PGconn *c = PQconnectdbParams(keys, values, 1);
        SecretText::wipe(pw);
        if (PQstatus(c) == CONNECTION_OK) {
            static qint64 connections = 0;
            conn_ = c;
            connection_ = ++connections;
            break;
        }
        if (PQconnectionNeedsPassword(c) && prompt_) {
            const QString where = QStringLiteral("%1@%2").arg(fromUtf8(PQuser(c)), fromUtf8(PQhost(c)));
            PQfinish(c);
            std::optional<QString> answer = prompt_(where);
            if (!answer)
                throw DbError(QStringLiteral("Подключение к серверу %1 отменено: пароль не введён").arg(where));
            forgetPassword();
            password_ = std::move(answer);
            continue;
        }
        failConnection(c);
    }
    // The server's notices (a table that did not exist, and the like) are
    // no business of the user's terminal.
    PQsetNoticeProcessor(conn_, [](void *, const char *) {}, nullptr);
    try {
        // A row another desk is writing is waited on for a few seconds, as a
        // busy file is, not for ever.
        run(QStringLiteral("SET lock_timeout = '5s'"), {});
        readTable();
    } catch (...) {
        disconnect();
        throw;
    }
}

void PgEngine::readTable()
{
    const QString table = QStringLiteral("to_regclass(%1)").arg(QStringLiteral("'\"BD\"'"));
    Result cols = run(QStringLiteral("select attname, format_type(atttypid, atttypmod), attidentity <> '' or "
                                     "coalesce(pg_get_expr(adbin, adrelid) like 'nextval(%', false) "
                                     "from pg_attribute left join pg_attrdef on adrelid = attrelid and adnum = attnum "
                                     "where attrelid = %1 and attnum > 0 and not attisdropped order by attnum")
                          .arg(table),
                      {});
    PGresult *c = cols.res.get();
    if (PQntuples(c) == 0) {
        forgetTable();
        return;
    }
    std::vector<TableColumn> columns;
    for (int r = 0; r < PQntuples(c); ++r) {
        const QString type = fromUtf8(PQgetvalue(c, r, 1));
        const bool text = type == u"text" || type.startsWith(QStringLiteral("character"));
        const bool integer = type == u"bigint" || type == u"integer" || type == u"smallint";
        columns.push_back({fromUtf8(PQgetvalue(c, r, 0)), text, integer && fromUtf8(PQgetvalue(c, r, 2)) == u"t"});
    }
    // The sizes as the table's own rules set them: "длина: X" CHECK
    // (char_length("X") <= N).
    Result checks = run(QStringLiteral("select conname, pg_get_constraintdef(oid) from pg_constraint "
                                       "where conrelid = %1 and contype = 'c' and conname like 'длина: %'")
                            .arg(table),
                        {});
    static const QRegularExpression rule(QStringLiteral(R"re(char_length\(\(?"?([^")]+)"?\)?(?:::text)?\)\s*<=\s*(\d+))re"));
    std::map<QString, int> limits;
    for (int r = 0; r < PQntuples(checks.res.get()); ++r) {
        const QString column = fromUtf8(PQgetvalue(checks.res.get(), r, 0)).mid(7);
        const QRegularExpressionMatch m = rule.match(fromUtf8(PQgetvalue(checks.res.get(), r, 1)));
        if (m.hasMatch() && m.captured(1) == column)
            limits[column] = m.captured(2).toInt();
    }
    acceptTable(columns, std::move(limits), QStringLiteral("базе данных сервера %1").arg(serverName()));
    // Who this login is, what it may do to BD, and whether it owns a change
    // counter an earlier version left: asked in one go.
    Result login = run(QStringLiteral("select current_user, has_table_privilege(c.oid, 'INSERT, UPDATE, DELETE'), "
                                      "pg_catalog.pg_has_role(c.relowner, 'USAGE') and "
                                      "(to_regclass('\"BD: изменения\"') is not null "
                                      "or to_regprocedure('\"BD: изменение\"()') is not null "
                                      "or exists (select 1 from pg_catalog.pg_trigger where tgrelid = c.oid "
                                      "and tgname = 'BD: изменение')) "
                                      "from pg_catalog.pg_class c where c.oid = %1")
                           .arg(table),
                       {});
    login_ = fromUtf8(PQgetvalue(login.res.get(), 0, 0));
    mayWrite_ = fromUtf8(PQgetvalue(login.res.get(), 0, 1)) == u"t";
    if (fromUtf8(PQgetvalue(login.res.get(), 0, 2)) == u"t")
        removeOldChangeCounter();
}

QStringList PgEngine::oldChangeCounterRemoval()
{
    return {
        QStringLiteral("drop trigger if exists \"BD: изменение\" on \"BD\""),
        QStringLiteral("drop function if exists \"BD: изменение\"()"),
        QStringLiteral("drop table if exists \"BD: изменения\""),
    };
}

void PgEngine::removeOldChangeCounter()
{
    // Earlier versions counted the changes of BD in a table bumped by a
    // trigger, which ran with every writer's rights (so a login with rights
    // on BD alone could not write), made every writer wait for the one row
    // of the count, and told nothing while the trigger did not fire. The
    // owner of BD removes it; any other login reads as usual, and a write
    // the old trigger refuses says who must connect.
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
        return;
    try {
        Transaction transaction(*this);
        for (const QString &statement : oldChangeCounterRemoval())
            run(statement, {});
        transaction.commit();
    } catch (const DbError &e) {
        // Another desk busy with BD holds it for longer than a lock is
        // waited for: the next connection tries again.
        if (e.kind() != DbError::Kind::Refused)
            throw;
    }
}

std::optional<ChangeStamp> PgEngine::changeStamp()
{
    connect();
    // A snapshot lists the transactions still running and where the next
    // one will start: any transaction that writes, on this table or any
    // other, takes a number and changes it when it ends. On a standby the
    // snapshot lists nothing of the primary's; there the place up to which
    // its changes were replayed tells.
    const QString snapshot = PQserverVersion(conn_) >= 130000 ? QStringLiteral("pg_current_snapshot()")
                                                              : QStringLiteral("txid_current_snapshot()");
    Result now = run(QStringLiteral("select %1::text || ' ' || case when pg_is_in_recovery() "
                                    "then coalesce(pg_last_wal_replay_lsn()::text, '?') else 'primary' end")
                         .arg(snapshot),
                     {});
    if (PQntuples(now.res.get()) != 1)
        return std::nullopt;
    return ChangeStamp{connection_, 0, 0, QByteArray(PQgetvalue(now.res.get(), 0, 0))};
}

void PgEngine::failConnection(PGconn *c)
{
    const QString said = cleanFailureText(fromUtf8(PQerrorMessage(c)).trimmed());
    // Told by libpq, not by the wording of its message, which the server's
    // and the client's language may have translated.
    const bool wrongPassword = PQconnectionUsedPassword(c) && !PQconnectionNeedsPassword(c) &&
                               (password_ || said.contains(QStringLiteral("password")));
    const QString where = QStringLiteral("%1@%2:%3/%4")
                              .arg(fromUtf8(PQuser(c)), fromUtf8(PQhost(c)), fromUtf8(PQport(c)), fromUtf8(PQdb(c)));
    PQfinish(c);
    if (wrongPassword) {
        forgetPassword();
        throw DbError(QStringLiteral("Сервер %1 не принял имя пользователя или пароль").arg(where), said);
    }
    if (said.contains(QStringLiteral("Connection refused")) || said.contains(QStringLiteral("No such file")))
        throw DbError(QStringLiteral("Сервер %1 не отвечает: он не запущен или недоступен").arg(where), said);
    if (said.contains(QStringLiteral("timeout expired")))
        throw DbError(QStringLiteral("Сервер %1 не ответил за %2 с: он недоступен или перегружен")
                          .arg(where)
                          .arg(answerTimeoutSeconds()),
                      said);
    if (said.contains(QStringLiteral("does not exist")))
        throw DbError(QStringLiteral("На сервере %1 нет такой базы данных или пользователя").arg(where), said);
    throw DbError(QStringLiteral("Не удалось подключиться к серверу %1").arg(where), said);
}

void PgEngine::disconnect()
{
    if (conn_) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
}

void PgEngine::cancelOnServer()
{
    // The cancel request has a connection of its own to make, which a
    // server out of reach would hold up: it is sent from a thread of its own.
    if (!conn_)
        return;
    if (PGcancel *cancel = PQgetCancel(conn_)) {
        std::thread([cancel] {
            char error[256];
            PQcancel(cancel, error, int(sizeof error));
            PQfreeCancel(cancel);
        }).detach();
    }
}

void PgEngine::giveUp()
{
    // The statement is cancelled on the server's side, and the connection,
    // which may still deliver its answer at any time, is dropped.
    cancelOnServer();
    const QString server = serverName();
    disconnect();
    throw DbError(QStringLiteral("Сервер %1 не отвечает дольше %2 с: ожидание прервано. Если это было изменение, "
                                 "проверьте, сохранилось ли оно, когда связь восстановится; следующее действие "
                                 "подключится заново")
                      .arg(server)
                      .arg(answerTimeoutSeconds()),
                  {}, DbError::Kind::NoAnswer);
}

void PgEngine::waitUntilReady()
{
    // Waits while the server works, telling LongWork so that a long wait
    // shows the busy cursor, and gives up when the server has sent nothing
    // for the whole answer time. A connection that breaks shows in the
    // result libpq then gives.
    if (!PQisBusy(conn_))
        return;
    const qint64 quiet = qint64(answerTimeoutSeconds()) * 1000;
    QElapsedTimer sinceData;
    sinceData.start();
    pollfd fd{PQsocket(conn_), POLLIN, 0};
    while (PQisBusy(conn_)) {
        LongWork::tick();
        const int ready = ::poll(&fd, 1, 100);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0) {
            if (!PQconsumeInput(conn_))
                return;
            sinceData.restart();
        } else if (sinceData.elapsed() >= quiet) {
            giveUp();
        }
    }
}

bool PgEngine::send(const QString &sql, const Params &params)
{
    connect();
    const QByteArray text = toPostgresStatement(sql).toUtf8();
    std::vector<QByteArray> values;
    std::vector<const char *> pointers;
    values.reserve(params.size());
    pointers.reserve(params.size());
    for (const Param &p : params) {
        switch (p.kind) {
        case Param::Kind::Null:
            values.emplace_back();
            pointers.push_back(nullptr);
            continue;
        case Param::Kind::Text:
            // libpq would cut the text at the NUL without a word.
            refuseNul(p);
            values.push_back(p.text.toUtf8());
            break;
        case Param::Kind::Integer:
            values.push_back(QByteArray::number(p.integer));
            break;
        case Param::Kind::NumberText:
            values.push_back(QByteArray::number(numberTextValue(p)));
            break;
        }
        pointers.push_back(values.back().constData());
    }
    return PQsendQueryParams(conn_, text.constData(), int(pointers.size()), nullptr, pointers.data(), nullptr,
                             nullptr, 0) == 1;
}

void PgEngine::fail(PGresult *res)
{
    // The statement the user cancelled: the server has stopped it, and the
    // connection goes on.
    if (LongWork::cancelRequested() && PQstatus(conn_) == CONNECTION_OK)
        throw LongWork::cancelled();
    DbError failure = describe(res);
    // A server that went away is reconnected by the next operation.
    if (PQstatus(conn_) != CONNECTION_OK)
        disconnect();
    throw failure;
}

PgEngine::Result PgEngine::run(const QString &sql, const Params &params)
{
    return runExpecting(sql, PGRES_COMMAND_OK, params);
}

PgEngine::Result PgEngine::runExpecting(const QString &sql, int expected, const Params &params)
{
    LongWork::Scope work(QStringLiteral("Ожидание ответа сервера"), [this] { cancelOnServer(); });
    if (!send(sql, params))
        fail(nullptr);
    ResultPtr kept;
    waitUntilReady();
    // A statement gives one result; the first failure among them counts.
    while (PGresult *r = PQgetResult(conn_)) {
        const ExecStatusType st = PQresultStatus(r);
        const bool failed = st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK && st != expected;
        if (!kept || (failed && PQresultStatus(kept.get()) != PGRES_FATAL_ERROR))
            kept.reset(r);
        else
            PQclear(r);
        // A COPY waits for its rows: no more results come until then.
        if (st == PGRES_COPY_IN)
            break;
        waitUntilReady();
    }
    const ExecStatusType st = kept ? PQresultStatus(kept.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK || st == expected)
        return {std::move(kept)};
    fail(kept.get());
}

namespace {

std::vector<ColumnInfo> columnsOf(PGresult *res, const std::function<int(const QString &)> &limit)
{
    const int nf = PQnfields(res);
    std::vector<ColumnInfo> cols;
    cols.reserve(std::size_t(nf));
    for (int c = 0; c < nf; ++c) {
        ColumnInfo info;
        info.name = fromUtf8(PQfname(res, c));
        const Oid t = PQftype(res, c);
        info.numeric = t == kInt2 || t == kInt4 || t == kInt8 || t == kNumeric;
        info.readOnly = info.name == RegisterSchema::kNumber;
        info.maxLength = limit(info.name);
        cols.push_back(std::move(info));
    }
    return cols;
}

void addRows(Snapshot &snap, PGresult *res)
{
    const int nf = PQnfields(res);
    const int rows = PQntuples(res);
    for (int row = 0; row < rows; ++row) {
        snap.beginRow();
        for (int c = 0; c < nf; ++c) {
            if (PQgetisnull(res, row, c))
                snap.addCell(nullptr, 0);
            else
                snap.addCell(PQgetvalue(res, row, c), std::size_t(PQgetlength(res, row, c)));
        }
    }
}

} // namespace

std::unique_ptr<Snapshot> PgEngine::select(const QString &sql, const Params &params)
{
    Result r = run(sql, params);
    auto snap = std::make_unique<Snapshot>(columnsOf(r.res.get(), [this](const QString &c) { return columnLimit(c); }));
    addRows(*snap, r.res.get());
    snap->finishReading();
    return snap;
}

std::unique_ptr<Snapshot> PgEngine::selectRows(const QString &sql, const Params &params)
{
    // Row by row into the snapshot as the server sends them, so that the
    // rows are never held twice, once by libpq and once by the snapshot,
    // and the server goes on sending while they are taken in.
    LongWork::Scope work(QStringLiteral("Чтение с сервера"), [this] { cancelOnServer(); });
    if (!send(sql, params) || !PQsetSingleRowMode(conn_))
        fail(nullptr);
    std::unique_ptr<Snapshot> snap;
    ResultPtr failure;
    std::size_t rows = 0;
    for (;;) {
        waitUntilReady();
        ResultPtr r(PQgetResult(conn_));
        if (!r)
            break;
        const ExecStatusType st = PQresultStatus(r.get());
        if (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK) {
            if (!failure)
                failure = std::move(r);
            continue;
        }
        if (!snap)
            snap = std::make_unique<Snapshot>(columnsOf(r.get(), [this](const QString &c) { return columnLimit(c); }));
        addRows(*snap, r.get());
        if ((++rows & 0xfff) == 0) {
            LongWork::setRows(qint64(rows));
            LongWork::tick();
        }
    }
    if (failure || !snap)
        fail(failure.get());
    snap->finishReading();
    return snap;
}

void PgEngine::waitUntilWritable()
{
    const qint64 quiet = qint64(answerTimeoutSeconds()) * 1000;
    QElapsedTimer waited;
    waited.start();
    pollfd fd{PQsocket(conn_), POLLOUT, 0};
    for (;;) {
        LongWork::tick();
        const int ready = ::poll(&fd, 1, 100);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return;
        if (waited.elapsed() >= quiet)
            giveUp();
    }
}

// Rows in PostgreSQL's COPY text form, sent a few hundred kilobytes at a
// time without ever blocking for longer than the server may stay silent.
// Into an empty table the search indexes are made afresh at the end, from
// all the rows at once, inside the caller's transaction, so that no other
// program ever sees the table without them.
class PgEngine::CopyWriter final : public RowWriterInBulk {
public:
    CopyWriter(PgEngine &engine, bool withNumber) : engine_(engine)
    {
        if (PQtransactionStatus(engine_.conn_) == PQTRANS_INTRANS) {
            // Only indexes this login may drop (its own table's): a refusal
            // would end the whole transaction.
            const auto indexes = engine_.select(
                QStringLiteral("select i.relname from pg_catalog.pg_index x "
                               "join pg_catalog.pg_class i on i.oid = x.indexrelid "
                               "join pg_catalog.pg_class t on t.oid = x.indrelid "
                               "where t.oid = to_regclass(?) and i.relname like ? "
                               "and pg_catalog.pg_has_role(t.relowner, 'USAGE') "
                               "and not exists (select 1 from %1 limit 1)")
                    .arg(RegisterSchema::quoteIdentifier(RegisterSchema::kTable)),
                {Param::fromText(RegisterSchema::quoteIdentifier(RegisterSchema::kTable)),
                 Param::fromText(QStringLiteral("BD: поиск по полю %"))});
            for (std::size_t i = 0; i < indexes->rowCount(); ++i)
                dropped_ << indexes->text(i, 0);
            for (const QString &index : std::as_const(dropped_))
                engine_.execute(QStringLiteral("drop index %1").arg(RegisterSchema::quoteIdentifier(index)), {});
        }
        QStringList names;
        for (const RegisterSchema::Column &c : withNumber ? RegisterSchema::columns() : RegisterSchema::typedColumns())
            names << RegisterSchema::quoteIdentifier(c.name);
        engine_.runExpecting(QStringLiteral("copy %1 (%2) from stdin")
                                                  .arg(RegisterSchema::quoteIdentifier(RegisterSchema::kTable),
                                                       names.join(QStringLiteral(", "))),
                                              PGRES_COPY_IN);
        PQsetnonblocking(engine_.conn_, 1);
        chunk_.reserve(kChunk + 4096);
    }

    ~CopyWriter() override
    {
        if (!open_ || !engine_.conn_)
            return;
        // Stopped half-way: the server is told to drop what it took.
        try {
            while (PQputCopyEnd(engine_.conn_, "прервано") == 0)
                engine_.waitUntilWritable();
            drain();
        } catch (...) {
        }
        if (engine_.conn_)
            PQsetnonblocking(engine_.conn_, 0);
    }

    void add(const Params &values) override
    {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                chunk_ += '\t';
            append(values[i]);
        }
        chunk_ += '\n';
        if (chunk_.size() >= kChunk)
            send();
    }

    void finish() override
    {
        send();
        int ended;
        while ((ended = PQputCopyEnd(engine_.conn_, nullptr)) == 0)
            engine_.waitUntilWritable();
        if (ended < 0)
            engine_.fail(nullptr);
        flush();
        open_ = false;
        PQsetnonblocking(engine_.conn_, 0);
        drain();
        if (dropped_.isEmpty())
            return;
        // Sorting an index's keys in memory rather than on disk, with the
        // server's helpers where it has them, for this transaction only.
        engine_.execute(QStringLiteral("set local maintenance_work_mem = '256MB'"), {});
        engine_.execute(QStringLiteral("set local max_parallel_maintenance_workers = 4"), {});
        for (const QString &index : engine_.searchIndexStatements())
            engine_.execute(index, {});
        dropped_.clear();
    }

private:
    static constexpr qsizetype kChunk = 256 * 1024;

    void append(const Param &p)
    {
        switch (p.kind) {
        case Param::Kind::Null:
            chunk_ += "\\N";
            return;
        case Param::Kind::Integer:
            chunk_ += QByteArray::number(p.integer);
            return;
        case Param::Kind::NumberText:
            chunk_ += QByteArray::number(numberTextValue(p));
            return;
        case Param::Kind::Text:
            break;
        }
        refuseNul(p);
        // Written as UTF-8 straight into the chunk; the few characters COPY
        // takes as its own are escaped afterwards, where there are any.
        const qsizetype at = chunk_.size();
        chunk_.resize(at + utf8_.requiredSpace(p.text.size()));
        char *end = utf8_.appendToBuffer(chunk_.data() + at, p.text);
        chunk_.truncate(end - chunk_.constData());
        const auto special = [](char c) { return c == '\\' || c == '\t' || c == '\n' || c == '\r'; };
        if (std::none_of(chunk_.constData() + at, chunk_.constData() + chunk_.size(), special))
            return;
        const QByteArray written = chunk_.sliced(at);
        chunk_.truncate(at);
        for (const char c : written) {
            switch (c) {
            case '\\': chunk_ += "\\\\"; break;
            case '\t': chunk_ += "\\t"; break;
            case '\n': chunk_ += "\\n"; break;
            case '\r': chunk_ += "\\r"; break;
            default: chunk_ += c;
            }
        }
    }

    void send()
    {
        if (chunk_.isEmpty())
            return;
        int queued;
        while ((queued = PQputCopyData(engine_.conn_, chunk_.constData(), int(chunk_.size()))) == 0)
            engine_.waitUntilWritable();
        if (queued < 0)
            engine_.fail(nullptr);
        chunk_.clear();
        flush();
    }

    void flush()
    {
        int left;
        while ((left = PQflush(engine_.conn_)) == 1)
            engine_.waitUntilWritable();
        if (left < 0)
            engine_.fail(nullptr);
    }

    // The COPY's own result: what the server made of the rows.
    void drain()
    {
        ResultPtr failure;
        for (;;) {
            engine_.waitUntilReady();
            PGresult *r = PQgetResult(engine_.conn_);
            if (!r)
                break;
            if (PQresultStatus(r) != PGRES_COMMAND_OK && !failure)
                failure.reset(r);
            else
                PQclear(r);
        }
        if (failure)
            engine_.fail(failure.get());
    }

    PgEngine &engine_;
    QByteArray chunk_;
    QStringEncoder utf8_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    bool open_ = true;
    QStringList dropped_;
};

std::unique_ptr<RowWriterInBulk> PgEngine::writeInBulk(bool withNumber)
{
    return std::make_unique<CopyWriter>(*this, withNumber);
}

qint64 PgEngine::execute(const QString &sql, const Params &params)
{
    Result r = run(sql, params);
    return QByteArray(PQcmdTuples(r.res.get())).toLongLong();
}

QString PgEngine::searchCondition(const QString &quotedColumn) const
{
    return RussianText::postgresFolded(quotedColumn) + QStringLiteral(" = ?");
}

Params PgEngine::searchValues(const QString &text) const
{
    return {Param::fromText(RussianText::folded(text))};
}

QString PgEngine::searchIndexExpression(const QString &quotedColumn) const
{
    return RussianText::postgresFolded(quotedColumn);
}

QString PgEngine::nullSafeEquals(const QString &a, const QString &b) const
{
    return a + QStringLiteral(" is not distinct from ") + b;
}

void PgEngine::continueNumbering()
{
    execute(QStringLiteral("select setval(pg_get_serial_sequence('\"BD\"', '№'), "
                           "coalesce((select max(№) from BD), 0) + 1, false)"),
            {});
}

bool PgEngine::hasPassword(const QString &uri)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(uri.toUtf8().constData(), &error);
    PQfreemem(error);
    // What libpq cannot read (an option it does not know) may still hold
    // a password, in the user information or among the options.
    if (!options) {
        const QUrl url(uri);
        return !url.password().isEmpty() || QUrlQuery(url).hasQueryItem(QStringLiteral("password"));
    }
    bool found = false;
    for (PQconninfoOption *o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            found = true;
    PQconninfoFree(options);
    return found;
}

DbError PgEngine::describe(PGresult *res) const
{
    const QString server = serverName();
    const auto lost = [&](const QString &said) {
        return DbError(QStringLiteral("Связь с сервером %1 потеряна; следующее действие подключится заново").arg(server),
                       said, DbError::Kind::ConnectionLost);
    };
    if (!res || PQstatus(conn_) != CONNECTION_OK)
        return lost(cleanFailureText(fromUtf8(PQerrorMessage(conn_)).trimmed()));
    const QString state = fromUtf8(PQresultErrorField(res, PG_DIAG_SQLSTATE));
    const QString primary = cleanFailureText(fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)));
    const QString constraint = fromUtf8(PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME));
    if (state == u"23514") {
        if (constraint.startsWith(QStringLiteral("длина: ")))
            return DbError(RegisterSchema::tooLongMessage(constraint.mid(7), columnLimit(constraint.mid(7))));
        if (constraint.startsWith(QStringLiteral("дата: ")))
            return DbError(RegisterSchema::notDateMessage(constraint.mid(6)));
    }
    if (state == u"23505")
        return DbError(QStringLiteral("Запись с таким номером уже есть на сервере %1").arg(server), primary);
    if (state == u"42P01")
        return DbError(QStringLiteral("На сервере %1 нет таблицы BD: это не реестр учеников").arg(server), primary);
    if (state == u"42501") {
        if (primary.contains(QStringLiteral("BD: изменения")))
            return DbError(QStringLiteral("Изменить реестр на сервере %1 не даёт счётчик изменений прежней версии "
                                          "программы: владелец таблицы BD должен один раз подключиться к серверу "
                                          "этой версией, и счётчик будет удалён (или выполнить команды из "
                                          "подробностей)")
                               .arg(server),
                           oldChangeCounterRemoval().join(QStringLiteral(";\n")) + QStringLiteral(";\n\n") + primary);
        if (!mayWrite_)
            return DbError(QStringLiteral("Пользователь «%1» может только читать реестр на сервере %2: добавлять, "
                                          "изменять и удалять учеников ему нельзя")
                               .arg(login_, server),
                           primary);
        return DbError(QStringLiteral("У пользователя «%1» нет прав на это действие на сервере %2").arg(login_, server),
                       primary);
    }
    if (state == u"55P03" || state == u"40P01")
        return DbError(QStringLiteral("Запись занята другой программой дольше 5 с. Повторите действие позже"), primary);
    if (state == u"22P02")
        return DbError(QStringLiteral("Значение не является числом"), primary);
    if (state.startsWith(QStringLiteral("08")) || state.startsWith(QStringLiteral("57P")))
        return lost(primary);
    if (state == u"25006")
        return DbError(QStringLiteral("Сервер %1 открыт только для чтения (это резервный сервер): добавлять, изменять "
                                      "и удалять учеников здесь нельзя")
                           .arg(server),
                       primary);
    return DbError(primary.isEmpty() ? cleanFailureText(fromUtf8(PQresultErrorMessage(res)).trimmed()) : primary);
}

QString PgEngine::schemaSql()
{
    // ДД.ММ.ГГГГ of a day that exists, worked out without casts that would
    // fail instead of answering no.
    auto isDate = [](const QString &q) {
        const QString d = QStringLiteral("substr(%1, 1, 2)::int").arg(q);
        const QString m = QStringLiteral("substr(%1, 4, 2)::int").arg(q);
        const QString y = QStringLiteral("substr(%1, 7, 4)::int").arg(q);
        return QStringLiteral("CASE WHEN %1 ~ '^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}$' "
                              "THEN %4 >= 1 AND %3 BETWEEN 1 AND 12 AND %2 BETWEEN 1 AND CASE "
                              "WHEN %3 IN (4, 6, 9, 11) THEN 30 "
                              "WHEN %3 = 2 THEN CASE WHEN (%4 % 4 = 0 AND %4 % 100 <> 0) OR %4 % 400 = 0 THEN 29 ELSE 28 END "
                              "ELSE 31 END ELSE false END")
            .arg(q, d, m, y);
    };
    return RegisterSchema::createTableSql({QStringLiteral("\"BD\""),
                                           QStringLiteral("bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"),
                                           QStringLiteral("text"), QStringLiteral("char_length"), isDate});
}

void PgEngine::createRegister(const QString &uri, AskPassword prompt)
{
    PgEngine engine(uri, std::move(prompt));
    engine.connect();
    const auto exists = engine.select(QStringLiteral("select 1 from pg_catalog.pg_tables where tablename = 'BD' "
                                                     "and schemaname = current_schema()"),
                                      {});
    if (exists->rowCount() > 0)
        throw DbError(QStringLiteral("На сервере %1 уже есть таблица BD; новый реестр не создан").arg(engine.serverName()));
    Transaction transaction(engine);
    engine.execute(schemaSql(), {});
    for (const QString &index : engine.searchIndexStatements())
        engine.execute(index, {});
    transaction.commit();
}

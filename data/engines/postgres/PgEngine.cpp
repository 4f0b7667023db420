#include "data/engines/postgres/PgEngine.h"
#include "data/engines/postgres/PgConnection.h"
#include "data/engines/postgres/PgDialect.h"
#include "data/engines/postgres/PgFailures.h"
#include "data/engines/postgres/PgResult.h"
#include "data/schema/DbError.h"
#include "data/schema/LongWork.h"
#include "data/schema/RegisterSchema.h"
#include "data/rows/RussianText.h"

#include <libpq-fe.h>

#include <functional>
#include <memory>

namespace {

// Type identifiers of the integer types (pg_type.dat).
constexpr Oid kInt2 = 21, kInt4 = 23, kInt8 = 20, kNumeric = 1700;

} // namespace

PgEngine::PgEngine(QString uri, AskPassword prompt) : server_(std::move(uri), std::move(prompt)) {}

PgEngine::~PgEngine()
{
    disconnect();
}

QString PgEngine::serverName() const
{
    return server_.serverName(conn_);
}

void PgEngine::connect()
{
    if (conn_) {
        if (PQstatus(conn_) == CONNECTION_OK)
            return;
        disconnect();
    }
    static qint64 connections = 0;
    conn_ = server_.open();
    connection_ = ++connections;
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

void PgEngine::disconnect()
{
    if (conn_) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
}

std::function<void()> PgEngine::stopper()
{
    return PgConnection::stopper(conn_);
}

void PgEngine::cancelOnServer()
{
    if (conn_)
        PgConnection::cancel(conn_);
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
    // Gives up on a server that has sent nothing for the whole answer time.
    if (!PgConnection::waitUntilReady(conn_))
        giveUp();
}

void PgEngine::waitUntilWritable()
{
    if (!PgConnection::waitUntilWritable(conn_))
        giveUp();
}

bool PgEngine::send(const QString &sql, const Params &params)
{
    connect();
    // Statements made of values would each be kept: a bound few are.
    constexpr std::size_t kKept = 256;
    auto found = translated_.find(sql);
    if (found == translated_.end()) {
        if (translated_.size() >= kKept)
            translated_.clear();
        found = translated_.emplace(sql, toPostgresStatement(sql).toUtf8()).first;
    }
    const QByteArray &text = found->second;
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

std::unique_ptr<Snapshot> PgEngine::selectRows(const QString &sql, const Params &params, const ReadInto &into)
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
            snap = std::make_unique<Snapshot>(columnsOf(r.get(), [this](const QString &c) { return columnLimit(c); }), into);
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
    // Where the sequence stands is read by taking its next number, which
    // the right to set it gives (reading last_value would need SELECT on
    // the sequence besides). That number is given to nobody, so going on
    // from it gives no number twice; the numbers given before stay given
    // even where the rows that had them are gone (a backup brought back
    // ends lower than the register had come).
    execute(QStringLiteral("select setval(s, greatest(coalesce((select max(№) from BD), 0) + 1, nextval(s)), false) "
                           "from (select pg_get_serial_sequence('\"BD\"', '№') s) q"),
            {});
}

void PgEngine::reserveNumber(qint64 number)
{
    // An identity column takes a given №, but its sequence goes on from
    // where it was: a № it has not handed out yet would come again. Moved
    // past it, never back, so that no other desk's number is given twice; a
    // sequence not used since it was set gives up its next number to learn
    // where it stands.
    select(QStringLiteral("select setval(s, ?) from (select pg_get_serial_sequence('\"BD\"', '№')::regclass "
                          "as s) q where ? > coalesce(pg_sequence_last_value(s), nextval(s))"),
           {Param::fromInteger(number), Param::fromInteger(number)});
}

void PgEngine::holdOffWriters()
{
    // EXCLUSIVE conflicts with every change of the table's rows and with
    // no plain read. Waited for as long as any lock (lock_timeout), so
    // that a desk holding a change open stops the command with a message
    // instead of keeping it waiting for good.
    execute(QStringLiteral("lock table BD in exclusive mode"), {});
}

QString PgEngine::databaseName()
{
    connect();
    return fromUtf8(PQdb(conn_));
}

DbError PgEngine::describe(PGresult *res) const
{
    return PgFailures::describe(conn_, res, {serverName(), login_, mayWrite_, sequence_, *this});
}

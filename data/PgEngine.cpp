/*
 * Runs the register's statements on a PostgreSQL server through one libpq connection, opened when
 * first needed and opened again after a loss. select() and execute() both go through run(), which
 * connects, converts the statement, passes the parameters as text and waits while ticking
 * LongWork; select() then fills a snapshot, execute() reads only the row count. Failures become
 * DbError: failConnection() words those of connecting, describe() those of a statement. A password
 * the user typed stays in password_ for later connections until the server refuses it.
 */
#include "data/PgEngine.h"
#include "data/DbError.h"
#include "data/LongWork.h"
#include "data/PgDialect.h"
#include "data/RegisterSchema.h"
#include "data/RussianText.h"
#include "data/Transaction.h"

#include <QUrl>
#include <QUrlQuery>
#include <libpq-fe.h>

#include <memory>
#include <poll.h>

namespace {

// Type identifiers of the integer types (pg_type.dat).
constexpr Oid kInt2 = 21, kInt4 = 23, kInt8 = 20, kNumeric = 1700;

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// Sends the statement and waits for its result, telling LongWork while the
// server works so that a long wait shows the busy cursor.
ResultPtr waitForResult(PGconn *conn_, const QByteArray &text, const std::vector<const char *> &values)
{
    // No parameter types are given, so the server infers them from the statement; values and
    // results both travel as text.
    if (!PQsendQueryParams(conn_, text.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
        return nullptr;
    pollfd fd{PQsocket(conn_), POLLIN, 0};
    // The 100 ms limit brings tick() round even while the server is silent, and a signal that
    // interrupts poll only starts another round.
    while (PQisBusy(conn_)) {
        LongWork::tick();
        if (::poll(&fd, 1, 100) < 0 && errno != EINTR)
            break;
        if (!PQconsumeInput(conn_))
            break;
    }
    // A statement gives one result; the first failure among them counts.
    ResultPtr kept;
    // libpq takes no new statement until PQgetResult has returned null, so the loop runs to the
    // end even after a failure.
    while (PGresult *r = PQgetResult(conn_)) {
        const ExecStatusType st = PQresultStatus(r);
        const bool failed = st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK;
        if (!kept || (failed && PQresultStatus(kept.get()) != PGRES_FATAL_ERROR))
            kept.reset(r);
        else
            PQclear(r);
    }
    return kept;
}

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
}

bool PgEngine::isPostgresUri(const QString &s)
{
    return s.startsWith(QStringLiteral("postgresql://")) || s.startsWith(QStringLiteral("postgres://"));
}

QString PgEngine::serverName() const
{
    // Before connecting, the name comes from the URI less its user information and query, where a
    // password may stand: what is left, //host:5432/reg, loses its slashes and gives
    // host:5432/reg.
    if (!conn_) {
        const QUrl url(uri_);
        return url.toString(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .mid(2);
    }
    return QStringLiteral("%1@%2:%3/%4")
        .arg(fromUtf8(PQuser(conn_)), fromUtf8(PQhost(conn_)), fromUtf8(PQport(conn_)), fromUtf8(PQdb(conn_)));
}

void PgEngine::connect()
{
    if (conn_) {
        // This is the status libpq last noticed, without asking the server; a connection lost in
        // silence is found out by the next statement.
        if (PQstatus(conn_) == CONNECTION_OK)
            return;
        disconnect();
    }
    const QByteArray dsn = uri_.toUtf8();
    for (;;) {
        QByteArray pw = password_ ? password_->toUtf8() : QByteArray();
        // The final 1 of the call lets dbname hold the whole URI, and later keys override what it
        // sets, so a typed password wins over one in the URI. Without a password the null key ends
        // the list early.
        const char *keys[] = {"dbname", "client_encoding", "application_name", password_ ? "password" : nullptr,
                              nullptr};
        const char *values[] = {dsn.constData(), "UTF8", "pupil-register", pw.constData(), nullptr};
        PGconn *c = PQconnectdbParams(keys, values, 1);
        // The copy made for this call is wiped once libpq has taken the value; password_ stays for
        // the next connection.
        pw.fill('\0');
        if (PQstatus(c) == CONNECTION_OK) {
            conn_ = c;
            break;
        }
        // True when the server wants a password and none was found. An empty answer counts as
        // none, so the user is asked again; a wrong one goes to failConnection(), which throws and
        // so ends the loop.
        if (PQconnectionNeedsPassword(c) && prompt_) {
            const QString where = QStringLiteral("%1@%2").arg(fromUtf8(PQuser(c)), fromUtf8(PQhost(c)));
            PQfinish(c);
            const std::optional<QString> answer = prompt_(where);
            if (!answer)
                throw DbError(QStringLiteral("Подключение к серверу %1 отменено: пароль не введён").arg(where));
            password_ = answer;
            continue;
        }
        failConnection(c);
    }
    // The server's notices (a table that did not exist, and the like) are
    // no business of the user's terminal.
    PQsetNoticeProcessor(conn_, [](void *, const char *) {}, nullptr);
    // A row another desk is writing is waited on for a few seconds, as a
    // busy file is, not for ever.
    PQclear(PQexec(conn_, "SET lock_timeout = '5s'"));
}

void PgEngine::failConnection(PGconn *c)
{
    const QString text = cleanFailureText(fromUtf8(PQerrorMessage(c)).trimmed());
    // Told by libpq, not by the wording of its message, which the server's
    // and the client's language may have translated.
    const bool wrongPassword = PQconnectionUsedPassword(c) && !PQconnectionNeedsPassword(c) &&
                               (password_ || text.contains(QStringLiteral("password")));
    // Built before PQfinish, which frees the strings read here.
    const QString where = QStringLiteral("%1@%2:%3/%4")
                              .arg(fromUtf8(PQuser(c)), fromUtf8(PQhost(c)), fromUtf8(PQport(c)), fromUtf8(PQdb(c)));
    PQfinish(c);
    if (wrongPassword) {
        // Forgotten, so that the next connect() can ask again instead of repeating the refused
        // password.
        password_.reset();
        throw DbError(QStringLiteral("Сервер %1 не принял имя пользователя или пароль").arg(where));
    }
    if (text.contains(QStringLiteral("Connection refused")) || text.contains(QStringLiteral("No such file")))
        throw DbError(QStringLiteral("Сервер %1 не отвечает: он не запущен или недоступен (%2)").arg(where, text));
    if (text.contains(QStringLiteral("does not exist")))
        throw DbError(QStringLiteral("На сервере нет такой базы данных или пользователя (%1)").arg(text));
    throw DbError(QStringLiteral("Не удалось подключиться к серверу %1 (%2)").arg(where, text));
}

void PgEngine::disconnect()
{
    if (conn_) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
}

PgEngine::Result PgEngine::run(const QString &sql, const Params &params)
{
    LongWork::Scope work;
    connect();
    const QByteArray text = toPostgresStatement(sql).toUtf8();
    // values owns the bytes that pointers refers to, so it has to live until the statement is
    // sent.
    std::vector<QByteArray> values;
    std::vector<const char *> pointers;
    values.reserve(params.size());
    pointers.reserve(params.size());
    for (const Param &p : params) {
        switch (p.kind) {
        case Param::Kind::Null:
            // A null pointer is SQL null; an empty text still gets a pointer, to an empty string,
            // and stays distinct from null.
            values.emplace_back();
            pointers.push_back(nullptr);
            continue;
        case Param::Kind::Text:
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
    ResultPtr res = waitForResult(conn_, text, pointers);
    const ExecStatusType st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK)
        return {std::move(res)};
    // Worded before disconnect(), since describe() reads the connection's state and error text.
    const QString message = describe(res.get());
    // A server that went away is reconnected by the next operation.
    if (PQstatus(conn_) != CONNECTION_OK)
        disconnect();
    throw DbError(message);
}

std::unique_ptr<Snapshot> PgEngine::select(const QString &sql, const Params &params)
{
    Result r = run(sql, params);
    PGresult *res = r.res.get();
    const int nf = PQnfields(res);
    std::vector<ColumnInfo> cols;
    cols.reserve(std::size_t(nf));
    for (int c = 0; c < nf; ++c) {
        ColumnInfo info;
        info.name = fromUtf8(PQfname(res, c));
        const Oid t = PQftype(res, c);
        info.numeric = t == kInt2 || t == kInt4 || t == kInt8 || t == kNumeric;
        info.readOnly = info.name == RegisterSchema::kNumber;
        info.maxLength = RegisterSchema::maxLength(info.name);
        cols.push_back(std::move(info));
    }
    auto snap = std::make_unique<Snapshot>(std::move(cols));
    const int rows = PQntuples(res);
    for (int row = 0; row < rows; ++row) {
        // Ticks at rows 0, 65536, 131072 and so on, since filling a large snapshot is part of the
        // long work.
        if ((row & 0xffff) == 0)
            LongWork::tick();
        snap->beginRow();
        for (int c = 0; c < nf; ++c) {
            // PQgetvalue gives an empty string for null as well, so only PQgetisnull can tell the
            // two apart.
            if (PQgetisnull(res, row, c))
                snap->addCell(nullptr, 0);
            else
                snap->addCell(PQgetvalue(res, row, c), std::size_t(PQgetlength(res, row, c)));
        }
    }
    snap->finishReading();
    return snap;
}

qint64 PgEngine::execute(const QString &sql, const Params &params)
{
    Result r = run(sql, params);
    // libpq gives the count as text, empty for a statement without one, such as create table; that
    // becomes 0.
    return QByteArray(PQcmdTuples(r.res.get())).toLongLong();
}

// The same expression as in searchIndexExpression(): the server uses an expression index only when
// the two match, so change both together. searchValues() folds the typed text on this side, to be
// compared with the folded column.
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

// Two nulls count as equal here, where a plain = would give null and the row would not match.
QString PgEngine::nullSafeEquals(const QString &a, const QString &b) const
{
    return a + QStringLiteral(" is not distinct from ") + b;
}

// Rows put in with their own numbers do not move the sequence. The false makes the value set the
// next one given out: a highest number of 41 gives 42, an empty table gives 1.
void PgEngine::continueNumbering()
{
    execute(QStringLiteral("select setval(pg_get_serial_sequence('\"BD\"', '№'), "
                           "coalesce((select max(№) from BD), 0) + 1, false)"),
            {});
}

// Looks only at what the URI itself says, not at PGPASSWORD or .pgpass. In a URI libpq can read,
// an empty password counts as none.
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

QString PgEngine::describe(PGresult *res) const
{
    const QString server = serverName();
    // With no result or a broken connection the reason is found in the connection's own error
    // text, not in the result's fields.
    if (!res || PQstatus(conn_) != CONNECTION_OK)
        return QStringLiteral("Связь с сервером %1 потеряна; следующее действие подключится заново (%2)")
            .arg(server, cleanFailureText(fromUtf8(PQerrorMessage(conn_)).trimmed()));
    const QString state = fromUtf8(PQresultErrorField(res, PG_DIAG_SQLSTATE));
    const QString primary = cleanFailureText(fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)));
    const QString constraint = fromUtf8(PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME));
    // The rest of the constraint's name after the prefix goes into the message, so 7 and 6 are the
    // lengths of the prefixes with their space. Other check constraints fall through to the
    // server's own text.
    if (state == u"23514") {
        if (constraint.startsWith(QStringLiteral("длина: ")))
            return RegisterSchema::tooLongMessage(constraint.mid(7));
        if (constraint.startsWith(QStringLiteral("дата: ")))
            return RegisterSchema::notDateMessage(constraint.mid(6));
    }
    if (state == u"23505")
        return QStringLiteral("Запись с таким номером уже есть на сервере %1").arg(server);
    if (state == u"42P01")
        return QStringLiteral("На сервере %1 нет таблицы BD: это не реестр учеников").arg(server);
    if (state == u"42501")
        return QStringLiteral("Нет прав на это действие на сервере %1 (%2)").arg(server, primary);
    // 55P03 is how the server reports the lock_timeout set in connect() running out, so the 5 с in
    // the text has to follow that setting.
    if (state == u"55P03" || state == u"40P01")
        return QStringLiteral("Запись занята другой программой дольше 5 с. Повторите действие позже");
    if (state == u"22P02")
        return QStringLiteral("Значение не является числом (%1)").arg(primary);
    if (state.startsWith(QStringLiteral("08")) || state.startsWith(QStringLiteral("57P")))
        return QStringLiteral("Связь с сервером %1 потеряна; следующее действие подключится заново (%2)")
            .arg(server, primary);
    if (state == u"25006")
        return QStringLiteral("Сервер %1 открыт только для чтения: изменить реестр нельзя").arg(server);
    return primary.isEmpty() ? cleanFailureText(fromUtf8(PQresultErrorMessage(res)).trimmed()) : primary;
}

QString PgEngine::schemaSql()
{
    // ДД.ММ.ГГГГ of a day that exists, worked out without casts that would
    // fail instead of answering no.
    auto isDate = [](const QString &q) {
        const QString d = QStringLiteral("substr(%1, 1, 2)::int").arg(q);
        const QString m = QStringLiteral("substr(%1, 4, 2)::int").arg(q);
        const QString y = QStringLiteral("substr(%1, 7, 4)::int").arg(q);
        // The pattern is tested first, so the casts see digits only; other text, and null, gives
        // false. For 31.02.2020, 2020 divides by 4 and not by 100, so February has 29 days and 31
        // fails. The space in "% 4" matters: %4 is the placeholder for the year, "% 4" the
        // remainder.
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
    // The table and its indexes come into being together: if a statement throws, commit() is not
    // reached, and engine closes its connection on the way out.
    Transaction transaction(engine);
    engine.execute(schemaSql(), {});
    for (const QString &index : engine.searchIndexStatements())
        engine.execute(index, {});
    transaction.commit();
}

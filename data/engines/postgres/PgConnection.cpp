#include "data/engines/postgres/PgConnection.h"
#include "data/engines/postgres/PgResult.h"
#include "data/engines/postgres/SecretText.h"
#include "data/schema/DbError.h"
#include "data/schema/LongWork.h"
#include "platform/SocketWait.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <thread>

PgConnection::PgConnection(QString uri, AskPassword prompt) : uri_(std::move(uri)), prompt_(std::move(prompt)) {}

PgConnection::~PgConnection()
{
    forgetPassword();
}

void PgConnection::forgetPassword()
{
    // Wiped before the reset, which alone would release the memory with the characters still in
    // it.
    if (password_)
        SecretText::wipe(*password_);
    password_.reset();
}

bool PgConnection::isPostgresUri(const QString &s)
{
    // Only the URI forms count, in lower case; a "host=… dbname=…" string, though libpq reads it,
    // gives false.
    return s.startsWith(QStringLiteral("postgresql://")) || s.startsWith(QStringLiteral("postgres://"));
}

QString PgConnection::serverName(PGconn *conn) const
{
    if (!conn) {
        // As libpq reads the address, which may name several hosts.
        char *error = nullptr;
        // Parsing fills in only what the string itself says, not the environment's defaults, so an
        // option left out has a null value.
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
            // One port serves every host, several pair up by position: hosts "a,b" with port
            // "5433" give "a:5433,b:5433". A host past the end of the port list gets an empty
            // string from value() and is named without a port.
            const QString p = ports.isEmpty() ? QString() : ports.value(ports.size() == 1 ? 0 : i);
            each << (p.isEmpty() ? hosts[i] : hosts[i] + u':' + p);
        }
        const QString name = each.join(u',');
        return db.isEmpty() ? name : name + u'/' + db;
    }
    return QStringLiteral("%1@%2:%3/%4")
        .arg(fromUtf8(PQuser(conn)), fromUtf8(PQhost(conn)), fromUtf8(PQport(conn)), fromUtf8(PQdb(conn)));
}

int PgConnection::answerTimeoutSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("PUPIL_REGISTER_SERVER_TIMEOUT", &ok);
    // Unset, unreadable, zero and negative values all fall back to 15.
    return ok && s > 0 ? s : 15;
}

PGconn *PgConnection::open()
{
    const QByteArray dsn = uri_.toUtf8();
    // Every wait on the server ends: a server that cannot be reached within
    // the time, or whose connection goes quiet, counts as not answering.
    // Given before the address, so that what the address says wins.
    const QByteArray timeout = QByteArray::number(answerTimeoutSeconds());
    // libpq takes this one in milliseconds and connect_timeout in seconds: 15 becomes "15000" here
    // and "15" above.
    const QByteArray userTimeout = QByteArray::number(answerTimeoutSeconds() * 1000);
    for (;;) {
        // The arrays below hold bare pointers into these byte arrays, so pw, dsn and both timeouts
        // must live until the connect call returns.
        QByteArray pw = password_ ? password_->toUtf8() : QByteArray();
        // libpq stops at the first null key. Without a password the list therefore ends one entry
        // early, and the empty pw beside it is never read.
        const char *keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout", "dbname", "client_encoding",
                              "application_name", password_ ? "password" : nullptr, nullptr};
        const char *values[] = {timeout.constData(), "1", "10", "5", "3", userTimeout.constData(),
                                dsn.constData(), "UTF8", "pupil-register", pw.constData(), nullptr};
        // The 1 has libpq expand the URI given as dbname. Of two settings for one option the later
        // wins, so the encoding, the application name and a password the user typed override the
        // address.
        PGconn *c = PQconnectdbParams(keys, values, 1);
        // libpq has its own copy by now; this one is overwritten whether or not the attempt
        // succeeded.
        SecretText::wipe(pw);
        if (PQstatus(c) == CONNECTION_OK) {
            // The server's notices (a table that did not exist, and the
            // like) are no business of the user's terminal.
            PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
            // The caller owns the handle and must close it with PQfinish.
            return c;
        }
        // True only when the server wanted a password and none was supplied. A rejected password
        // does not come here but goes to fail(), so a wrong answer ends the loop instead of asking
        // again.
        if (PQconnectionNeedsPassword(c) && prompt_) {
            // Taken before PQfinish, which frees the strings these calls point to.
            const QString where = QStringLiteral("%1@%2").arg(fromUtf8(PQuser(c)), fromUtf8(PQhost(c)));
            PQfinish(c);
            std::optional<QString> answer = prompt_(where);
            if (!answer)
                throw DbError(QStringLiteral("Подключение к серверу %1 отменено: пароль не введён").arg(where));
            forgetPassword();
            password_ = std::move(answer);
            continue;
        }
        fail(c);
    }
}

void PgConnection::fail(PGconn *c)
{
    const QString said = cleanFailureText(fromUtf8(PQerrorMessage(c)).trimmed());
    // Told by libpq, not by the wording of its message, which the server's
    // and the client's language may have translated.
    const bool wrongPassword = PQconnectionUsedPassword(c) && !PQconnectionNeedsPassword(c) &&
                               (password_ || said.contains(QStringLiteral("password")));
    const QString where = QStringLiteral("%1@%2:%3/%4")
                              .arg(fromUtf8(PQuser(c)), fromUtf8(PQhost(c)), fromUtf8(PQport(c)), fromUtf8(PQdb(c)));
    const QString onlyStandbys = wrongPassword ? QString() : standbysLeft(c);
    PQfinish(c);
    if (wrongPassword) {
        forgetPassword();
        throw DbError(QStringLiteral("Сервер %1 не принял имя пользователя или пароль").arg(where), said);
    }
    if (!onlyStandbys.isEmpty())
        throw DbError(onlyStandbys, said);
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

namespace {

// The connection's options in effect (its address, the environment's PG*
// variables and the defaults), by keyword.
std::map<QByteArray, QByteArray> optionsOf(PGconn *conn)
{
    std::map<QByteArray, QByteArray> options;
    PQconninfoOption *all = PQconninfo(conn);
    for (PQconninfoOption *o = all; o && o->keyword; ++o)
        if (o->val)
            options[o->keyword] = o->val;
    PQconninfoFree(all);
    return options;
}

// One of a list of hosts or ports as libpq takes them: one for all, or one
// each.
QByteArray nth(const QList<QByteArray> &list, qsizetype i)
{
    return list.isEmpty() ? QByteArray() : list.value(list.size() == 1 ? 0 : i);
}

enum class Answer { Silent, Standby, Other };

// How one server of the address answers a connection of its own that asks
// for nothing: not at all, as a standby (in hot standby, replaying its
// primary's changes), or otherwise.
Answer answerOf(std::map<QByteArray, QByteArray> options)
{
    std::vector<const char *> keys, values;
    for (const auto &[key, value] : options) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *c = PQconnectdbParams(keys.data(), values.data(), 0);
    Answer answer = Answer::Silent;
    if (PQstatus(c) == CONNECTION_OK) {
        // Servers from PostgreSQL 14 on report it when the session starts;
        // an older one is asked.
        const char *standby = PQparameterStatus(c, "in_hot_standby");
        if (standby) {
            answer = qstrcmp(standby, "on") == 0 ? Answer::Standby : Answer::Other;
        } else {
            ResultPtr r(PQexec(c, "select pg_catalog.pg_is_in_recovery()"));
            answer = PQresultStatus(r.get()) == PGRES_TUPLES_OK && qstrcmp(PQgetvalue(r.get(), 0, 0), "t") == 0
                         ? Answer::Standby
                         : Answer::Other;
        }
    }
    PQfinish(c);
    return answer;
}

} // namespace

QString PgConnection::standbysLeft(PGconn *failed) const
{
    // libpq says only "session is read-only" or "server is in hot standby
    // mode" of the last server it tried, in the client's language, after
    // why each earlier one failed: so each server is asked again, alone.
    std::map<QByteArray, QByteArray> options = optionsOf(failed);
    const QByteArray wanted = options["target_session_attrs"];
    const QList<QByteArray> hosts = options["host"].split(',');
    const QList<QByteArray> addresses = options["hostaddr"].isEmpty() ? QList<QByteArray>{}
                                                                         : options["hostaddr"].split(',');
    const QList<QByteArray> ports = options["port"].isEmpty() ? QList<QByteArray>{} : options["port"].split(',');
    if ((wanted != "read-write" && wanted != "primary") || hosts.size() < 2)
        return {};
    if (password_)
        options["password"] = password_->toUtf8();
    const auto forget = qScopeGuard([&options] { SecretText::wipe(options["password"]); });
    options["target_session_attrs"] = "any";
    // A server that answered at all has done so the first time: the rest
    // are not waited for again as long.
    options["connect_timeout"] = QByteArray::number(std::min(answerTimeoutSeconds(), 3));
    QStringList silent, standbys;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        options["host"] = hosts[i];
        if (!addresses.isEmpty())
            options["hostaddr"] = nth(addresses, i);
        if (!ports.isEmpty())
            options["port"] = nth(ports, i);
        const QString name = QStringLiteral("%1@%2:%3/%4")
                                 .arg(QString::fromUtf8(options["user"]), QString::fromUtf8(hosts[i]),
                                      QString::fromUtf8(options["port"]), QString::fromUtf8(options["dbname"]));
        switch (answerOf(options)) {
        case Answer::Silent: silent << name; break;
        case Answer::Standby: standbys << name; break;
        case Answer::Other: return {};
        }
    }
    if (silent.isEmpty() || standbys.isEmpty())
        return {};
    const QString gone = silent.size() == 1 ? QStringLiteral("Основной сервер %1 не отвечает")
                                            : QStringLiteral("Серверы %1 не отвечают");
    const QString left = standbys.size() == 1 ? QStringLiteral("другой сервер %1 пока резервный")
                                              : QStringLiteral("другие серверы %1 пока резервные");
    return QStringLiteral("%1, %2: только чтение")
        .arg(gone.arg(silent.join(QStringLiteral(", "))), left.arg(standbys.join(QStringLiteral(", "))));
}

std::function<void()> PgConnection::stopper(PGconn *conn)
{
    // The cancel request carries what the server needs to find the
    // statement, taken now, and is sent on a connection of its own, from a
    // thread of its own, as a server out of reach would hold it up.
    if (!conn)
        return {};
    // Shared, because std::function needs a copyable capture and the thread keeps a copy of its
    // own: the cancel object stays alive after the stopper, or even the connection, is gone.
    std::shared_ptr<PGcancel> cancel(PQgetCancel(conn), PQfreeCancel);
    if (!cancel)
        return {};
    return [cancel] {
        std::thread([cancel] {
            char error[256];
            // The outcome is not reported from here; whether the statement stopped shows in its
            // own result.
            PQcancel(cancel.get(), error, int(sizeof error));
        }).detach();
    };
}

void PgConnection::cancel(PGconn *conn)
{
    // An empty stopper tests false, so a null connection does nothing. The call returns without
    // waiting for the request to be sent.
    if (const auto stop = stopper(conn))
        stop();
}

bool PgConnection::waitUntilReady(PGconn *conn)
{
    if (!PQisBusy(conn))
        return true;
    const qint64 quiet = qint64(answerTimeoutSeconds()) * 1000;
    QElapsedTimer sinceData;
    sinceData.start();
    const int socket = PQsocket(conn);
    while (PQisBusy(conn)) {
        LongWork::tick();
        const Platform::SocketWait ready = Platform::waitForSocket(socket, Platform::SocketReady::ToRead, 100);
        if (ready == Platform::SocketWait::Failed)
            return true;
        if (ready == Platform::SocketWait::Ready) {
            if (!PQconsumeInput(conn))
                return true;
            sinceData.restart();
        } else if (sinceData.elapsed() >= quiet) {
            return false;
        }
    }
    return true;
}

bool PgConnection::waitUntilWritable(PGconn *conn)
{
    const qint64 quiet = qint64(answerTimeoutSeconds()) * 1000;
    QElapsedTimer waited;
    waited.start();
    const int socket = PQsocket(conn);
    for (;;) {
        LongWork::tick();
        if (Platform::waitForSocket(socket, Platform::SocketReady::ToWrite, 100) != Platform::SocketWait::TimedOut)
            return true;
        if (waited.elapsed() >= quiet)
            return false;
    }
}

bool PgConnection::hasPassword(const QString &uri)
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
    // An empty password counts as none, and one from PGPASSWORD is not seen, as only the string
    // itself is parsed.
    for (PQconninfoOption *o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            found = true;
    PQconninfoFree(options);
    return found;
}

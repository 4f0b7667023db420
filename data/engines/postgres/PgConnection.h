#pragma once

#include "data/engines/AskPassword.h"

#include <QString>
#include <functional>
#include <optional>

struct pg_conn;

// How the engine reaches its server. The connection string follows libpq's
// own rules (PG* environment variables, .pgpass, sslmode and service files
// work as users expect), with the keepalives and time limits that make
// every wait on the server end; a password the server asks for and nothing
// configured is asked of the user and kept in memory only, for connecting
// again. Once connected: the waits on the connection's socket, which count
// a server silent for too long as not answering, and the cancelling of the
// statement that runs.
class PgConnection {
public:
    PgConnection(QString uri, AskPassword prompt);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // A new connection, the password asked for as often as the server
    // wants one; throws DbError saying why there is none.
    pg_conn *open();

    // The server as messages name it: as `conn` is connected, or (with none)
    // as the connection string names it.
    QString serverName(pg_conn *conn) const;

    // Waits while `conn` has no whole answer yet, telling LongWork; false
    // when the server has sent nothing for the whole answer time. A
    // connection that breaks shows in the result libpq then gives.
    static bool waitUntilReady(pg_conn *conn);
    // Waits until `conn` takes more data; false as above.
    static bool waitUntilWritable(pg_conn *conn);
    // Asks the server to stop the statement that runs on `conn`.
    static void cancel(pg_conn *conn);
    // What asks that of the server from any thread, later: the statement
    // running on `conn` then. Empty without a connection.
    static std::function<void()> stopper(pg_conn *conn);

    // How long the server may stay silent (to connect, or while a
    // statement runs) before it counts as not answering: 15 s, or the
    // seconds PUPIL_REGISTER_SERVER_TIMEOUT gives.
    static int answerTimeoutSeconds();
    // Whether a connection string carries a password.
    static bool hasPassword(const QString &uri);
    // Whether a connection string names a PostgreSQL register.
    static bool isPostgresUri(const QString &s);

private:
    [[noreturn]] void fail(pg_conn *conn);
    // Where the address names several servers and asks for one that takes
    // changes, and none took the connection: the message for a primary
    // gone while the others are still standbys; empty for anything else.
    QString standbysLeft(pg_conn *failed) const;
    // The password overwritten where it lies, then dropped.
    void forgetPassword();

    QString uri_;
    AskPassword prompt_;
    std::optional<QString> password_;
};

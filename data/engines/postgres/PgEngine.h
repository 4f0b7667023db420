#pragma once

#include "data/engines/AskPassword.h"
#include "data/schema/DbError.h"
#include "data/engines/Engine.h"
#include "data/engines/postgres/PgConnection.h"

#include <functional>
#include <optional>
#include <unordered_map>

struct pg_conn;
struct pg_result;

// A pupil register on a PostgreSQL server, shared by several desks. The
// connection is named by a standard connection URI and follows libpq's own
// rules, so PG* environment variables, .pgpass, sslmode and service files
// work as users expect. A password is never taken from the command line:
// when the server asks for one that nothing configured, the password prompt
// is asked, and the answer is kept in memory only, for reconnecting.
//
// This file runs the statements and reads their rows; how the server is
// reached is PgConnection's, what its failures tell PgFailures', and the
// engine's other jobs have a file each: PgSchema.cpp (the table, checked
// on connecting) and PgBulkWriter.cpp (COPY).
class PgEngine final : public Engine {
public:
    explicit PgEngine(QString uri, AskPassword prompt = {});
    ~PgEngine() override;

    void connect() override;
    void disconnect() override;
    bool isConnected() const override { return conn_ != nullptr; }

    std::unique_ptr<Snapshot> select(const QString &sql, const Params &params) override;
    using Engine::selectRows;
    std::unique_ptr<Snapshot> selectRows(const QString &sql, const Params &params, const ReadInto &into) override;
    qint64 execute(const QString &sql, const Params &params) override;
    // COPY FROM STDIN: the server takes the rows as one stream.
    using Engine::writeInBulk;
    std::unique_ptr<RowWriterInBulk> writeInBulk(bool withNumber, EmptyTableIndexes indexes) override;
    // The rights asked of the server (has_table_privilege and the like)
    // for this login, each missing one named with its table or sequence.
    void requireRights(const std::vector<Right> &rights) override;
    // LOCK TABLE "BD" IN EXCLUSIVE MODE: reading goes on; every other
    // change waits for the transaction's end, or is refused after the
    // 5 s a lock is waited for.
    void holdOffWriters() override;

    QString nullSafeEquals(const QString &a, const QString &b) const override;
    // Every column of a server's BD after № is text (the check on
    // connecting sees to it): nothing to cast.
    QString asText(const QString &quotedColumn) const override { return quotedColumn; }
    QString searchCondition(const QString &quotedColumn) const override;
    Params searchValues(const QString &text) const override;
    QString searchIndexExpression(const QString &quotedColumn) const override;
    // The sequence of № moved on to the greater of where it stands and
    // the highest № in BD, never back.
    void continueNumbering() override;
    // The server's transaction snapshot: equal again only while no
    // transaction that wrote anything, anywhere on the server, has ended.
    // On a standby also how far it has replayed its primary's changes.
    std::optional<ChangeStamp> changeStamp() override;
    std::function<void()> stopper() override;
    // What removes the change counter that earlier versions kept on the
    // server (a table, its trigger on BD and the trigger's function); the
    // owner of BD may run them, and they may run again.
    static QStringList oldChangeCounterRemoval();

    // Whether a connection string carries a password, which must never be
    // given where other users see it (a command line shows in ps).
    static bool hasPassword(const QString &uri) { return PgConnection::hasPassword(uri); }

    QString databaseName() override;
    // The sequence of № moved past `number` where it has not got there.
    void reserveNumber(qint64 number) override;

    // Creates table BD on the server; refuses when it exists already.
    static void createRegister(const QString &uri, AskPassword prompt = {});
    static QString schemaSql();

    // Whether a connection string names a PostgreSQL register.
    static bool isPostgresUri(const QString &s) { return PgConnection::isPostgresUri(s); }

    // How long the server may stay silent before it counts as not
    // answering (PgConnection::answerTimeoutSeconds).
    static int answerTimeoutSeconds() { return PgConnection::answerTimeoutSeconds(); }

private:
    struct Result;
    class CopyWriter; // PgBulkWriter.cpp
    void waitUntilWritable();
    Result run(const QString &sql, const Params &params);
    // The same where the statement's result may also be `expected` (a COPY).
    Result runExpecting(const QString &sql, int expected, const Params &params = {});
    bool send(const QString &sql, const Params &params);
    void waitUntilReady();
    [[noreturn]] void fail(pg_result *res);
    [[noreturn]] void giveUp();
    // Asks the server to stop the statement that runs; it then fails.
    void cancelOnServer();
    // Checks table BD and reads what this login may do to it (PgSchema.cpp).
    void readTable();
    // Called for a login that owns BD and the counter beside it.
    void removeOldChangeCounter();
    DbError describe(pg_result *res) const;
    QString serverName() const;

    PgConnection server_;
    pg_conn *conn_ = nullptr;
    qint64 connection_ = 0; // which of the process's connections conn_ is
    // What this login may do to BD, as the server said on connecting.
    QString login_;
    bool mayWrite_ = true;
    QString sequence_; // the name of the sequence that numbers BD's pupils
    // The program's statements in the server's dialect, as they were
    // translated the first time: the same few are sent again and again (a
    // grid's store of a column, a search of a field).
    std::unordered_map<QString, QByteArray> translated_;
};

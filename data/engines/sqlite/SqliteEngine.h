#pragma once

#include "data/schema/DbError.h"
#include "data/engines/Engine.h"
#include "data/schema/RegisterSchema.h"

#include <QElapsedTimer>
#include <atomic>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// A pupil register in an SQLite file. The file stays a standard SQLite
// database that other programs may read and write at the same time: a
// locked file is waited on for a few seconds, and every write is one
// statement, which the engine applies whole or not at all.
//
// This file runs the statements and reads their rows; the engine's other
// jobs have a file each: SqliteOpen.cpp (opening the file), SqliteSchema.cpp
// (the table, checked on connecting, and its search indexes),
// SqliteBulkWriter.cpp (the insert of many pupils), SqlitePartsRead.cpp
// (every pupil of a large register on a few connections at once),
// SqliteFailures (what SQLite's result codes tell) and SqliteStatement.h
// (a prepared statement).
class SqliteEngine final : public Engine {
public:
    // fileName may be relative; it is resolved against the working
    // directory each time the connection opens.
    explicit SqliteEngine(QString fileName, int busyTimeoutMs = 5000);
    ~SqliteEngine() override;

    void connect() override;
    void disconnect() override;
    bool isConnected() const override { return db_ != nullptr; }

    std::unique_ptr<Snapshot> select(const QString &sql, const Params &params) override;
    using Engine::selectRows;
    std::unique_ptr<Snapshot> selectRows(const QString &sql, const Params &params, const ReadInto &into) override;
    qint64 execute(const QString &sql, const Params &params) override;
    using Engine::writeInBulk;
    std::unique_ptr<RowWriterInBulk> writeInBulk(bool withNumber, EmptyTableIndexes indexes) override;
    // SQLite's data version, which other programs' commits change, with
    // this connection's own writes.
    std::optional<ChangeStamp> changeStamp() override;
    std::function<void()> stopper() override;

    QString nullSafeEquals(const QString &a, const QString &b) const override;
    QString searchCondition(const QString &quotedColumn) const override;
    Params searchValues(const QString &text) const override;
    QString searchIndexExpression(const QString &quotedColumn) const override;
    bool searchKeepsTableOrder() const override;

    // Creates a new, empty register file readable by its owner only.
    // Refuses when the file exists already; leaves nothing behind on failure.
    static void createRegister(const QString &fileName);
    // Makes an empty file that exists already (a register being built in a
    // hidden file) into a new register: table BD and its search indexes, in
    // one transaction. Messages name the register displayName when given.
    static void createTableIn(const QString &emptyFile, const QString &displayName = {});

    // The statement that creates table BD, and how it spells the table's
    // rules.
    static QString schemaSql();
    static RegisterSchema::TableDialect dialect();

    sqlite3 *handle() const { return db_; }

    // The file as it was named.
    QString registerFile() const override { return fileName_; }
    // The file open, and not read-only.
    bool isOpenForWriting() const override;
    // The file is also opened read-only from now on, and the connection
    // opens afresh at its next use.
    void refuseWrites(const QString &message) override;
    QString writesRefused() const override { return refusal_; }

    // The name messages give the register, when the file is not yet under
    // its own (a register being built in a hidden file).
    void setDisplayName(const QString &name) { displayName_ = name; }

    // How this engine reads every pupil: on `parts` connections at once
    // (0: partsOnThisMachine()) when the register has at least `fromRows`
    // row numbers. A small register may be read so, to see how a large one
    // is; the benchmark reads a large one on one connection (fromRows beyond
    // any register).
    struct PartsReading {
        std::size_t fromRows = 200000; // below, one connection reads as fast as opening others takes
        unsigned parts = 0;
    };
    void setReadingInParts(PartsReading how);
    // How many connections read this engine's last every-pupil read.
    unsigned partsOfLastRead() const { return lastParts_.load(); }
    // How many connections read a large register on this machine.
    static unsigned partsOnThisMachine();

private:
    class Statement;  // SqliteStatement.h
    class BulkWriter; // SqliteBulkWriter.cpp
    class PartsRead;  // SqlitePartsRead.cpp
    // SqliteSchema.cpp
    void addSearchIndexes();
    void readTable();
    // SqliteOpen.cpp
    void refuseOddCompanions() const;
    // The busy handler: SQLite calls it while another program holds the file.
    static int waitWhileBusy(void *engine, int count);
    // Stops the statement that runs, which then fails with SQLITE_INTERRUPT.
    void interrupt();
    // The rows of a statement, into a snapshot made for `into`.
    std::unique_ptr<Snapshot> read(const QString &sql, const Params &params, const ReadInto &into);
    // SqlitePartsRead.cpp: every pupil into `rows`, on a few connections
    // at once; false, nothing read, where this connection reads them alone.
    bool readInParts(Snapshot &rows);
    // SqliteEngine.cpp, the messages from SqliteFailures
    [[noreturn]] void fail(int rc) const;
    DbError describeFailure(int rc, const QString &engineText) const;
    QString displayName() const;

    QString fileName_;
    QString displayName_;
    QString refusal_;
    int busyTimeoutMs_;
    QElapsedTimer busySince_;
    sqlite3 *db_ = nullptr;
    qint64 connection_ = 0; // which of the process's connections db_ is
    qint64 ownWrites_ = 0;  // statements run on it that may have written
    // Set by the stopper: the connections reading in parts stop too.
    std::shared_ptr<std::atomic<bool>> stopParts_ = std::make_shared<std::atomic<bool>>(false);
    PartsReading partsReading_;
    std::atomic<unsigned> lastParts_{0};
};

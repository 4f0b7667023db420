#pragma once

#include "data/engines/ChangeStamp.h"
#include "data/schema/DbError.h"
#include "data/schema/Param.h"
#include "data/rows/Snapshot.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Many pupils written at once (made-up ones, or an Access register's), in
// the caller's transaction: one prepared insert bound again for each pupil,
// or a stream of rows. What is added is in the table once finish() has
// returned; a writer dropped before that writes nothing more, and the
// transaction's rollback takes what it wrote.
class RowWriterInBulk {
public:
    virtual ~RowWriterInBulk() = default;
    // The values of one pupil, for the columns the writer was made for.
    virtual void add(const Params &values) = 0;
    virtual void finish() = 0;
};

// One database engine that holds a pupil register. The record view and the
// connection speak only to this interface; each engine translates the
// statement texts of the program (identifiers with blanks in [brackets],
// parameters as ?) into its own dialect and its failures into readable
// Russian text, raised as DbError.
class Engine {
public:
    Engine();
    virtual ~Engine();

    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;

    // Runs a statement that returns rows, as it is written, and holds
    // them all.
    virtual std::unique_ptr<Snapshot> select(const QString &sql, const Params &params) = 0;
    // The same for a query of the engine's own making (a plain select of
    // table BD), which may be many rows: an engine may read them in parts.
    // The snapshot it makes is made for `into`: told of to its watcher as
    // the rows come, read into its earlier rows, in its spare memory
    // (ReadInto.h). An engine that reads no rows of its own (a stand-in)
    // may leave `into` aside.
    virtual std::unique_ptr<Snapshot> selectRows(const QString &sql, const Params &params, const ReadInto &into)
    {
        (void)into;
        return select(sql, params);
    }
    std::unique_ptr<Snapshot> selectRows(const QString &sql, const Params &params) { return selectRows(sql, params, {}); }
    // What stops, from any thread, the statement the engine runs from now
    // on the connection open now (rows read on a thread of their own while
    // the window goes on), which then fails; empty where nothing can.
    virtual std::function<void()> stopper() { return {}; }
    // What tells whether table BD may have changed, or none where the
    // engine cannot tell (then every sort reads the table again).
    virtual std::optional<ChangeStamp> changeStamp() { return std::nullopt; }
    // Runs a command; returns the number of rows it affected.
    virtual qint64 execute(const QString &sql, const Params &params) = 0;
    // What a bulk writer does with the search indexes of a BD it finds
    // empty inside the caller's transaction.
    enum class EmptyTableIndexes {
        // Dropped, and made again from all the rows at the end: several
        // times faster, but on a server no other desk reads BD meanwhile.
        MadeAgain,
        // Kept up to date row by row, so that other desks go on reading.
        Kept,
    };
    // Writes whole pupils into BD: every column (№ given) or the typed
    // ones (№ left to the database), in table order.
    virtual std::unique_ptr<RowWriterInBulk> writeInBulk(bool withNumber, EmptyTableIndexes indexes) = 0;
    std::unique_ptr<RowWriterInBulk> writeInBulk(bool withNumber)
    {
        return writeInBulk(withNumber, EmptyTableIndexes::MadeAgain);
    }

    // What a command is about to do to table BD beyond reading it and
    // adding pupils one by one.
    enum class Right {
        Insert,         // add pupils
        Delete,         // delete pupils
        HoldOffWriters, // keep other programs from changing BD for a while
        MoveNumbering,  // set where the numbering goes on (continueNumbering)
    };
    // Throws DbError naming each of `rights` the register's login lacks,
    // and what it is a right on, before anything is done. An engine whose
    // register has no logins does nothing.
    virtual void requireRights(const std::vector<Right> &rights) { (void)rights; }
    // Inside the caller's transaction: until it ends no other program
    // changes BD, while reading it goes on. Throws DbError when another
    // program holds a change of BD open for longer than a lock is waited
    // for. An SQLite file is locked whole by its first write anyway.
    virtual void holdOffWriters() {}

    // A search of a column for a text without regard to letter case
    // (RussianText::folded): the condition in this engine's SQL, with ?
    // for its values, and the values for a text. The column's name comes
    // quoted.
    virtual QString searchCondition(const QString &quotedColumn) const = 0;
    virtual Params searchValues(const QString &text) const = 0;
    // What the index of a searched column holds, built from SQL's own
    // functions only, so that any other program can keep it up to date.
    virtual QString searchIndexExpression(const QString &quotedColumn) const = 0;
    // Whether the rows a search finds come in the order the whole table is
    // read in; where not, that order is the order of their numbers.
    virtual bool searchKeepsTableOrder() const { return true; }

    // "a equals b, NULL equal to NULL" in this engine's SQL.
    virtual QString nullSafeEquals(const QString &a, const QString &b) const = 0;
    // A column of BD as the view shows it, as text: another program may
    // store a number or bytes in a file's text column.
    virtual QString asText(const QString &quotedColumn) const { return QStringLiteral("cast(%1 as text)").arg(quotedColumn); }

    // After rows were written with their № given: the next pupil the
    // engine numbers must get a higher № than any there is, and than any
    // the engine has given before (a number once given stays the pupil's
    // who had it, in backups and lists, even after that pupil's row is
    // gone). SQLite's AUTOINCREMENT sees to that by itself.
    virtual void continueNumbering() {}

    // What a caller may ask of the register an engine holds, whichever
    // engine it is.
    //
    // The register file the engine opens, named as it was given (relative
    // to the working folder, or absolute); empty for a register on a
    // server, which the server keeps.
    virtual QString registerFile() const { return {}; }
    // Whether the connection open now may write into the register: not
    // when it is closed, nor for a file the system let open only for
    // reading. A login's rights on a server are requireRights' to tell.
    virtual bool isOpenForWriting() const { return isConnected(); }
    // From now on every write is refused with `message` (a damaged register
    // file, which nothing may be written into); an empty message lets
    // writes in again. A register on a server is left to its server: its
    // engine does nothing.
    virtual void refuseWrites(const QString &message) { (void)message; }
    // Why writes are refused now; empty while they are not.
    virtual QString writesRefused() const { return {}; }
    // The name of the database on a server that holds the register
    // (connecting first); empty for a register file.
    virtual QString databaseName() { return {}; }
    // Before a pupil is written with a № given (one brought back): the
    // engine will not hand that № out again, nor move its numbering back.
    // SQLite's AUTOINCREMENT sees to that by itself.
    virtual void reserveNumber(qint64 number) { (void)number; }

    // The statements that make the indexes a search uses; each may run
    // again on a register that has them.
    QStringList searchIndexStatements() const;

    // The size of a column of BD in this register, as the register's own
    // rules set it (a file may allow less than a new register does); 0 when
    // they set none.
    int columnLimit(const QString &column) const;
    // What the breaking of one of table BD's own rules, by the name the
    // table gives it ("длина: X", "дата: X"), tells the user; none for a
    // rule of any other name.
    std::optional<DbError> brokenRule(const QString &rule) const;

protected:
    // What an engine read of table BD on connecting.
    struct TableColumn {
        QString name;
        bool isText = false;
        bool numbered = false; // its values assigned by the database
    };
    // Refuses, with a message naming the register (`where`), a table BD that
    // is not a register's own (other columns, or a № the database does not
    // assign), so that nothing is ever written into it; keeps the sizes its
    // rules give the columns.
    void acceptTable(const std::vector<TableColumn> &columns, std::map<QString, int> limits, const QString &where);
    // The register holds no table BD (yet).
    void forgetTable() { limits_.clear(); }

private:
    std::map<QString, int> limits_;
};

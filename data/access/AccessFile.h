#pragma once

#include <QString>
#include <memory>
#include <vector>

// One value of an Access table as the file holds it, before any rule of the
// register is applied to it.
struct AccessCell {
    enum class Kind {
        Null,
        Text,     // Text and Memo columns, and numbers other than whole ones, as text
        Integer,  // Byte, Integer and Long Integer columns
        Boolean,  // Yes/No columns: integer is 0 or 1
        DateTime, // days since 30.12.1899, the fraction being the time of day
        Unsupported, // binary, OLE object, replication ID: no text form
    };
    Kind kind = Kind::Null;
    QString text;
    qint64 integer = 0;
    double days = 0;
};

struct AccessColumn {
    QString name;
    QString typeName; // as Access names the type, for messages
    bool isText = false;     // Text or Memo: values are carried as they are
    bool isDateTime = false;
};

// An object of the file's catalogue that is not itself data: a table, a
// saved query, a form.
struct AccessObject {
    enum class Kind { Table, LinkedTable, Query, Form, Report, Macro, Module, Other };
    QString name;
    Kind kind = Kind::Other;
    bool system = false; // kept by Access for itself, never the user's
};

// A Microsoft Access (Jet) database file opened for reading only: nothing
// here can change it. Reading goes through libmdb; a file libmdb cannot read
// whole is reported as damaged rather than read in part.
class AccessFile {
public:
    // Throws DbError when the file is missing, no Access file, or damaged.
    explicit AccessFile(const QString &path);
    ~AccessFile();
    AccessFile(const AccessFile &) = delete;
    AccessFile &operator=(const AccessFile &) = delete;

    std::vector<AccessObject> objects() const;

    // Opens a table for reading its rows in the file's physical order.
    // Throws DbError when there is no such table or it cannot be read.
    void openTable(const QString &name);
    const std::vector<AccessColumn> &columns() const { return columns_; }
    // The number of rows the table says it holds.
    qint64 declaredRows() const;
    // Reads the next row into cells, one per column; false at the end.
    bool nextRow(std::vector<AccessCell> &cells);

    QString fileName() const { return fileName_; }

private:
    struct Handles;
    [[noreturn]] void damaged(const QString &detail) const;

    QString fileName_;
    std::unique_ptr<Handles> h_;
    std::vector<AccessColumn> columns_;
};

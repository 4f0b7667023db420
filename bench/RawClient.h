#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The baseline every scenario is measured against: the engine's own C API
// running the same statement, reading every value of every row, holding
// nothing afterwards. It is what no program over that engine can beat.
class RawClient {
public:
    // A value bound to a marker, in the form the C APIs take it.
    struct Value {
        bool isInteger = false;
        qint64 integer = 0;
        QByteArray text;

        static Value ofText(const QString &t) { return {false, 0, t.toUtf8()}; }
        static Value ofInteger(qint64 v) { return {true, v, {}}; }
    };
    using Values = std::vector<Value>;

    virtual ~RawClient() = default;

    // The statement text as this engine takes it, made once before the
    // measurement.
    virtual QByteArray statement(const QString &sql) const = 0;
    // Runs a statement that returns rows and reads every value; returns the
    // number of bytes read, for the compiler to keep the reading.
    std::size_t readAll(const QByteArray &statement, const Values &values = {})
    {
        return read(statement, values, -1, nullptr);
    }
    // The same, keeping one column's values (none for NULL), in the order
    // the rows came.
    using Column = std::vector<std::optional<std::string>>;
    Column readColumn(const QByteArray &statement, int column)
    {
        Column kept;
        read(statement, {}, column, &kept);
        return kept;
    }
    virtual void write(const QByteArray &statement, const Values &values) = 0;
    // The first value of the first row; empty when there is none.
    virtual QByteArray firstValue(const QByteArray &statement, const Values &values = {}) = 0;
    // The highest № in the register.
    qint64 highestNumber() { return firstValue(statement(QStringLiteral("select max(№) from BD"))).toLongLong(); }
    // A write that changes no value, as another program's change would be
    // seen: the register is no longer as it was read.
    void touch() { write(statement(QStringLiteral("update BD set Имя = Имя where № = 1")), {}); }

protected:
    // Reads every value of every row; keeps column keepColumn's in kept.
    virtual std::size_t read(const QByteArray &statement, const Values &values, int keepColumn, Column *kept) = 0;

};

// Over the connection a separate SqliteEngine opens, so the baseline gets
// the same connection settings (busy timeout, collations) as the program.
std::unique_ptr<RawClient> rawSqlite(const QString &file);
// Over a libpq connection of its own.
std::unique_ptr<RawClient> rawPostgres(const QString &uri);

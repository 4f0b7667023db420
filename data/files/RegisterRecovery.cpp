/*
 * Copies the readable rows of a damaged register into a new file, one № at a time. numbersIn()
 * gathers the candidate numbers, Reader fetches each row by its own lookup, and recover() checks
 * the values and writes them in one transaction. The new file takes its final name only after its
 * engine is closed, its structure has been checked and goOn, if given, has been asked once more;
 * an exception before that leaves place() uncalled.
 */
#include "data/files/RegisterRecovery.h"
#include "data/engines/sqlite/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "data/engines/Transaction.h"

#include <QFileInfo>
#include <map>
#include <optional>
#include <set>
#include <sqlite3.h>

namespace RegisterRecovery {

namespace {

using Row = std::vector<std::optional<QString>>; // the nine typed columns

// Borrows the connection of the SqliteFile it is given, so that file must outlive it: the
// destructor finalizes a statement on that connection.
class Reader {
public:
    explicit Reader(const SqliteFile &file) : db_(file.handle()) {}
    ~Reader() { sqlite3_finalize(one_); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The numbers a statement gives, as far as it can be stepped.
    void collect(const char *sql, std::set<qint64> &into) const
    {
        // An error partway ends the loop just as the end of the rows does, so the numbers read
        // before it are kept.
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW)
                into.insert(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
    }

    // The row numbered so, when it can be read whole.
    std::optional<Row> row(qint64 number)
    {
        if (!one_ && !prepareOne())
            return std::nullopt;
        // Reset first, because the last call may have returned with the statement still on a row,
        // and SQLite refuses to bind to one that has been stepped and not reset.
        sqlite3_reset(one_);
        sqlite3_bind_int64(one_, 1, number);
        if (sqlite3_step(one_) != SQLITE_ROW)
            return std::nullopt;
        Row out;
        for (int c = 0; c < sqlite3_column_count(one_); ++c) {
            if (sqlite3_column_type(one_, c) == SQLITE_NULL) {
                out.emplace_back();
                continue;
            }
            out.emplace_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(one_, c)),
                                               sqlite3_column_bytes(one_, c)));
        }
        // A value cut short reads as an error at the end.
        if (sqlite3_step(one_) == SQLITE_CORRUPT)
            return std::nullopt;
        return out;
    }

private:
    bool prepareOne()
    {
        // The columns come in typedColumns() order, which recover() relies on when it pairs value
        // i with column i.
        QStringList names;
        for (const RegisterSchema::Column &c : RegisterSchema::typedColumns())
            names << RegisterSchema::quoteIdentifier(c.name);
        const QByteArray sql = QStringLiteral("select %1 from BD where \"№\" = ?").arg(names.join(u", ")).toUtf8();
        return sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &one_, nullptr) == SQLITE_OK;
    }

    sqlite3 *db_;
    sqlite3_stmt *one_ = nullptr;
};

// Every № the damaged file may still hold.
std::set<qint64> numbersIn(const Reader &reader)
{
    std::set<qint64> numbers;
    reader.collect("select \"№\" from BD", numbers);
    // Read backwards as well: a scan stops at the first error, so starting from the other end can
    // yield numbers the first one never reached.
    reader.collect("select \"№\" from BD order by \"№\" desc", numbers);
    std::set<qint64> highest;
    reader.collect("select seq from sqlite_sequence where name = 'BD'", highest);
    // With a sequence at 120 and 95 the highest number found, 1 to 120 are all tried; with
    // neither, top is 0 and nothing is added.
    const qint64 top = std::max(highest.empty() ? 0 : *highest.rbegin(), numbers.empty() ? 0 : *numbers.rbegin());
    for (qint64 n = 1; n <= top; ++n)
        numbers.insert(n);
    return numbers;
}

} // namespace

Summary recover(const QString &damaged, const QString &target, const QString &whenTaken, const OnlineCopy::GoOn &goOn)
{
    const QString name = QFileInfo(target).fileName();
    const SqliteFile file(damaged, SqliteFile::Mode::ReadOnly, QFileInfo(damaged).fileName());
    Reader reader(file);
    const std::set<qint64> numbers = numbersIn(reader);

    BuildingFile building(target);
    SqliteEngine::createTableIn(building.path(), name);
    Summary summary;
    {
        SqliteEngine out(building.path());
        out.setDisplayName(name);
        out.connect();
        Transaction transaction(out);
        const std::unique_ptr<RowWriterInBulk> writer = out.writeInBulk(true);
        const auto columns = RegisterSchema::typedColumns();
        Params values(columns.size() + 1);
        qint64 seen = 0;
        for (const qint64 number : numbers) {
            if (goOn && ++seen % 4096 == 0 && !goOn())
                throw DbError(QStringLiteral("Сохранение прервано"));
            const std::optional<Row> row = reader.row(number);
            // Gaps are skipped silently: a number with no row and one whose row is unreadable look
            // alike here, and count neither as kept nor as refused.
            if (!row)
                continue;
            try {
                values[0] = Param::fromInteger(number);
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    const std::optional<QString> &v = (*row)[i];
                    if (v)
                        RegisterSchema::checkValue(columns[i].name, *v, columns[i].maxLength);
                    values[i + 1] = v ? Param::fromText(*v, columns[i].name) : Param::null();
                }
            } catch (const DbError &e) {
                summary.refused << QStringLiteral("№ %1: %2").arg(number).arg(e.text());
                continue;
            }
            // Reached only by a row whose values all passed; a DbError from here on is not caught
            // and abandons the recovery.
            writer->add(values);
            ++summary.kept;
        }
        writer->finish();
        transaction.commit();
    }
    const QString problem = SqliteFile(building.path(), SqliteFile::Mode::ReadOnly, name).quickCheck(SqliteFile::Depth::StructureOnly);
    if (!problem.isEmpty())
        throw DbError(QStringLiteral("Новый реестр «%1» не прошёл проверку").arg(name), problem);
    if (goOn && !goOn())
        throw DbError(QStringLiteral("Сохранение прервано"));
    building.place(whenTaken);
    return summary;
}

} // namespace RegisterRecovery

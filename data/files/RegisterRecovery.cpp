/*
 * Saves the rows that can still be read from a damaged register into a new one. ReadableRows hands
 * each row to a callback in recover, which checks it and passes it to a bulk writer inside one
 * transaction, or sets it aside as refused. Numbering is raised before the commit, and the engine
 * is closed before the new file is checked and placed.
 */
#include "data/files/RegisterRecovery.h"
#include "data/schema/BuildingFile.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "data/engines/Transaction.h"
#include "data/files/ReadableRows.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

#include <QFileInfo>
#include <algorithm>
#include <utility>
#include <vector>

namespace RegisterRecovery {

namespace {

// The new register never gives a № again that the damaged one gave: its
// numbering goes on above the highest the damaged file still tells of,
// among its rows or in what it kept of the numbers it gave.
void keepNumbering(Engine &out, qint64 highest)
{
    // Both statements take the number first and the name second, so one list serves them. With
    // highest 40, a stored 35 becomes 40 and a stored 50 stays; the insert runs only when the
    // table has no numbering row yet.
    const Params values{Param::fromInteger(highest), Param::fromText(RegisterSchema::kTable)};
    if (out.execute(QStringLiteral("update sqlite_sequence set seq = max(seq, ?) where name = ?"), values) == 0)
        out.execute(QStringLiteral("insert into sqlite_sequence (seq, name) values (?, ?)"), values);
}

} // namespace

Summary recover(const QString &damaged, const QString &target, const QString &whenTaken, const OnlineCopy::GoOn &goOn)
{
    const QString name = QFileInfo(target).fileName();
    const QString damagedName = QFileInfo(damaged).fileName();
    const SqliteFile file(damaged, SqliteFile::Mode::ReadOnly, damagedName);
    ReadableRows rows(file, damagedName, goOn);

    BuildingFile building(target);
    SqliteEngine::createTableIn(building.path(), name);
    Summary summary;
    std::vector<std::pair<qint64, QString>> refused;
    {
        SqliteEngine out(building.path());
        out.setDisplayName(name);
        out.connect();
        Transaction transaction(out);
        const std::unique_ptr<RowWriterInBulk> writer = out.writeInBulk(true);
        const auto columns = RegisterSchema::typedColumns();
        // Place 0 holds the №, so column i goes to place i + 1.
        Params values(columns.size() + 1);
        std::optional<qint64> highest = rows.highestGiven();
        rows.read([&](qint64 number, const ReadableRows::Values &row) {
            // Raised before the rules are applied, so the № of a refused pupil is not given to
            // someone else either.
            highest = std::max(highest.value_or(number), number);
            try {
                values[0] = Param::fromInteger(number);
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    const std::optional<QString> &v = row[i];
                    // A null skips the check and is written as null.
                    if (v)
                        RegisterSchema::checkValue(columns[i].name, *v, columns[i].maxLength);
                    values[i + 1] = v ? Param::fromText(*v, columns[i].name) : Param::null();
                }
            } catch (const DbError &e) {
                refused.emplace_back(number, e.text());
                // Leaves only this row out. The add below stands outside the try, so a failed
                // write ends the recovery instead of passing for a refused pupil.
                return;
            }
            writer->add(values);
            ++summary.kept;
        });
        // Refused rows alone still make a register, an empty one with the refusals listed.
        if (summary.kept == 0 && refused.empty() && !rows.whole())
            throw DbError(QStringLiteral("В файле «%1» не удалось прочитать ни одного ученика").arg(damagedName));
        writer->finish();
        if (highest)
            keepNumbering(out, *highest);
        transaction.commit();
    }
    // Sorted while the numbers are still numbers; as text, 10 would come before 9.
    std::sort(refused.begin(), refused.end());
    for (const auto &[number, why] : refused)
        summary.refused << QStringLiteral("№ %1: %2").arg(number).arg(why);
    const QString problem = SqliteFile(building.path(), SqliteFile::Mode::ReadOnly, name).quickCheck(SqliteFile::Depth::StructureOnly);
    if (!problem.isEmpty())
        throw DbError(QStringLiteral("Новый реестр «%1» не прошёл проверку").arg(name), problem);
    // goOn may be empty, so it is tested before the call; this is the last chance to stop before
    // the file gets its name.
    if (goOn && !goOn())
        throw DbError(QStringLiteral("Сохранение прервано"));
    building.place(whenTaken);
    return summary;
}

} // namespace RegisterRecovery

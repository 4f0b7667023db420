/*
 * Judges an SQLite file and puts what it finds into a Report. file has SqliteEngine connect to it
 * first and then sends it through look with the rules; copy goes straight to look without them. In
 * both a DbError becomes the report's problem, except a stop, which is thrown on to the caller.
 * pupilsIn and pagesWhole ask one question each and let errors through.
 */
#include "data/files/RegisterCheck.h"
#include "data/files/FileObjects.h"
#include "data/files/ParallelCheck.h"
#include "data/schema/DbError.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqliteFile.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace RegisterCheck {

namespace {

QString notWhat(RegisterCheck::Of of)
{
    return of == Of::Backup ? QStringLiteral("не резервная копия реестра учеников")
                            : QStringLiteral("не реестр учеников");
}

bool hasTable(const SqliteFile &file)
{
    // SQLite takes table names without regard to case, so a table created as bd counts too.
    return file.number(QStringLiteral("select 1 from sqlite_master where type = 'table' and name = 'BD' collate nocase")).has_value();
}

// The structure, the indexes and, when asked, the rules, into the report.
void look(const QString &path, const QString &name, Of of, bool rules, bool background,
          const OnlineCopy::GoOn &goOn, Report &report)
{
    const SqliteFile file(path, SqliteFile::Mode::ReadOnly, name);
    FileObjects::Inventory objects;
    try {
        if (!hasTable(file)) {
            // Unreadable, or no table BD: which of the two, the check says.
            const QStringList found = file.checkLines("quick_check(5)", SqliteFile::Depth::StructureOnly);
            report.problem = !found.isEmpty()
                                 ? file.damage(found)
                                 : QStringLiteral("Файл «%1» — %2: в нём нет таблицы BD").arg(name, notWhat(of));
            report.details = SqliteFile::damageDetails(found);
            return;
        }
        objects = FileObjects::read(file);
    } catch (const DbError &e) {
        // The low byte of an SQLite code is its primary code, so extended codes match as well. The
        // handle can still be asked because file was opened outside the try block.
        if ((sqlite3_errcode(file.handle()) & 0xff) == SQLITE_NOTADB) {
            report.problem = QStringLiteral("Файл «%1» — %2").arg(name, notWhat(of));
            report.details = e.details();
            return;
        }
        throw;
    }
    report.foreign = FileObjects::described(objects);
    report.exact = objects.exact;
    // The two numbers can differ: with pupil 17 deleted, the numbering may still say 17 while the
    // greatest row is 16. No value counts as 0.
    report.sequence = file.number(QStringLiteral("select seq from sqlite_sequence where name = 'BD'")).value_or(0);
    report.highestNumber = file.number(QStringLiteral("select max(rowid) from BD")).value_or(0);
    ParallelCheck::Request request{path, name, objects.indexes, objects.indexColumns, objects.otherIndexes, rules,
                                   background, goOn};
    const ParallelCheck::Result found = ParallelCheck::run(request);
    // The stop travels as a DbError known by its text, which file and copy compare before they
    // make a report of an error.
    if (found.stopped)
        throw DbError(OnlineCopy::kStopped);
    report.refused = found.refused;
    report.refusedNumbers = found.refusedNumbers;
    report.damagedIndexes = found.damagedIndexes;
    // Structural damage ends the report here, so pupils stays -1 and indexesOnly stays false even
    // when damagedIndexes is filled.
    if (!found.structure.isEmpty()) {
        report.problem = found.structure;
        report.details = found.details;
        return;
    }
    report.pupils = found.rows;
    // The problem makes whole() false, so a caller that can do without the indexes must look at
    // indexesOnly; pupils is already set by then.
    if (!found.damagedIndexes.isEmpty()) {
        report.indexesOnly = true;
        report.problem = QStringLiteral("Файл «%1» повреждён: %2").arg(name, found.indexFaults.join(QStringLiteral("; ")));
    }
}

} // namespace

Report file(const QString &path, Of of, const OnlineCopy::GoOn &goOn)
{
    const QString name = QFileInfo(path).fileName();
    Report report;
    try {
        {
            // Table BD laid out as a register's own.
            SqliteEngine engine(path);
            // Writes are refused before connecting, and the block closes this engine before look
            // opens the file for itself.
            engine.refuseWrites(QStringLiteral("Файл «%1» проверяется и не изменяется").arg(name));
            engine.connect();
        }
        look(path, name, of, true, false, goOn, report);
    } catch (const DbError &e) {
        if (e.text() == OnlineCopy::kStopped)
            throw;
        report.problem = e.text();
        report.details = e.details();
    }
    // Messages raised elsewhere call the file a register; for a backup these phrases are swapped,
    // and a message without them stays as it is.
    if (!report.problem.isEmpty() && of == Of::Backup) {
        report.problem.replace(QStringLiteral("это не реестр учеников"), notWhat(of));
        report.problem.replace(QStringLiteral("не является базой данных реестра учеников"),
                               QStringLiteral("не является резервной копией реестра учеников"));
    }
    return report;
}

Report copy(const QString &path, const QString &shownName, bool background, const OnlineCopy::GoOn &goOn)
{
    Report report;
    try {
        look(path, shownName, Of::Register, false, background, goOn, report);
    } catch (const DbError &e) {
        if (e.text() == OnlineCopy::kStopped)
            throw;
        report.problem = e.text();
        report.details = e.details();
    }
    return report;
}

qint64 pupilsIn(const QString &path)
{
    return SqliteFile(path, SqliteFile::Mode::ReadOnly, QFileInfo(path).fileName()).pupils();
}

bool pagesWhole(const QString &path)
{
    const SqliteFile file(path, SqliteFile::Mode::ReadOnly, QFileInfo(path).fileName());
    // quickCheck gives back its complaint as text, so empty means none was found.
    return file.quickCheck(SqliteFile::Depth::StructureOnly).isEmpty();
}

} // namespace RegisterCheck

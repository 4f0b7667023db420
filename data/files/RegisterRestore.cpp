/*
 * Puts a backup's pupils back into a register file or a server's table BD. Both ways call
 * intactPupils() before changing anything, and it throws if the backup is not whole. intoFile()
 * keeps a copy of the current register, then writes over it through OnlineCopy and falls back on
 * replaceWhole() for one kind of failure; intoServer() deletes and refills the table in one
 * transaction. Both report the count of pupils before and after.
 */
#include "data/files/RegisterRestore.h"
#include "data/files/Backups.h"
#include "data/engines/sqlite/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/engines/Engine.h"
#include "data/files/OnlineCopy.h"
#include "data/files/RegisterCheck.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "data/engines/Transaction.h"
#include "data/files/WholeRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include <cstdio>

namespace RegisterRestore {

namespace {

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The register whose first page is unreadable: the backup copied beside it
// and given its name.
void replaceWhole(const QString &registerPath, const QString &backupPath)
{
    BuildingFile building(registerPath);
    {
        const SqliteFile from(backupPath, SqliteFile::Mode::ReadOnly, nameOf(backupPath));
        const SqliteFile to(building.path(), SqliteFile::Mode::ReadWrite, nameOf(registerPath));
        OnlineCopy::run(from, to);
    }
    // Both files are closed by now, so the finished copy is what takes the name; rename() puts it
    // over the existing file in a single step.
    if (std::rename(QFile::encodeName(building.path()).constData(), QFile::encodeName(registerPath).constData()) != 0)
        throw DbError(QStringLiteral("Не удалось заменить файл «%1»").arg(nameOf(registerPath)));
}

} // namespace

qint64 intactPupils(const QString &backupPath)
{
    const RegisterCheck::Report report = RegisterCheck::file(backupPath);
    if (!report.whole())
        throw DbError(QStringLiteral("«%1» — не целая копия реестра (%2); ничего не изменено")
                          .arg(QDir::toNativeSeparators(backupPath), report.problem),
                      report.details);
    return report.pupils;
}

Outcome intoFile(const QString &registerPath, const QString &backupPath, const QDateTime &now)
{
    if (QFileInfo(registerPath).canonicalFilePath() == QFileInfo(backupPath).canonicalFilePath())
        throw DbError(QStringLiteral("Резервная копия и реестр — один и тот же файл «%1»").arg(nameOf(registerPath)));
    intactPupils(backupPath);
    Outcome out;
    bool damaged = false;
    {
        const SqliteFile current(registerPath, SqliteFile::Mode::ReadOnly, nameOf(registerPath));
        // Decides both how the present file is kept and whether replacing it whole is allowed
        // later; before stays -1 when it is damaged.
        damaged = !current.quickCheck(SqliteFile::Depth::StructureOnly).isEmpty();
        if (!damaged)
            out.before = current.pupils();
    }
    if (damaged) {
        out.keptCopy = Backups::keepDamaged(registerPath, now);
    } else {
        // An empty result means no new copy was made; the first copy in the list, which must then
        // exist, stands for the register as it is.
        out.keptCopy = Backups::makeIfChanged(registerPath, now);
        if (out.keptCopy.isEmpty())
            out.keptCopy = Backups::list(registerPath).front().path;
    }
    bool unlockable = false;
    {
        const SqliteFile from(backupPath, SqliteFile::Mode::ReadOnly, nameOf(backupPath));
        const SqliteFile to(registerPath, SqliteFile::Mode::ReadWrite, nameOf(registerPath));
        try {
            OnlineCopy::run(from, to, {}, true);
        } catch (const DbError &) {
            // The code is read while the target is still open. Only a register already found
            // damaged, failing with CORRUPT or NOTADB, goes on to replacement; a busy lock, for
            // example, is rethrown.
            const int code = sqlite3_errcode(to.handle());
            if (!damaged || (code != SQLITE_CORRUPT && code != SQLITE_NOTADB))
                throw;
            unlockable = true;
        }
    }
    // No program can be reading a file whose first page it cannot read.
    if (unlockable)
        replaceWhole(registerPath, backupPath);
    out.after = SqliteFile(registerPath, SqliteFile::Mode::ReadOnly, nameOf(registerPath)).pupils();
    return out;
}

Outcome intoServer(Engine &server, const QString &backupPath)
{
    intactPupils(backupPath);
    SqliteEngine backup(backupPath);
    backup.refuseWrites(QStringLiteral("Резервная копия «%1» не изменяется").arg(nameOf(backupPath)));
    const std::unique_ptr<Snapshot> rows = backup.select(QStringLiteral("select * from BD order by \"№\""), {});
    // Nothing is backed up on this path, so keptCopy stays empty.
    Outcome out;
    out.before = server.select(QStringLiteral("select count(*) from BD"), {})->text(0, 0).toLongLong();
    WholeRows whole(*rows);
    {
        Transaction transaction(server);
        server.execute(QStringLiteral("delete from BD"), {});
        const std::unique_ptr<RowWriterInBulk> writer = server.writeInBulk(true);
        for (std::size_t r = 0; r < rows->rowCount(); ++r) {
            writer->add(whole.row(r));
        }
        writer->finish();
        // The rows brought their own №, so the server's counter is moved on before the commit, or
        // a new pupil could be given a number already taken.
        server.continueNumbering();
        transaction.commit();
    }
    out.after = server.select(QStringLiteral("select count(*) from BD"), {})->text(0, 0).toLongLong();
    return out;
}

} // namespace RegisterRestore

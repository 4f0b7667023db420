#include "data/files/RegisterRestore.h"
#include "data/files/BackupRows.h"
#include "data/files/Backups.h"
#include "data/files/ServerBackup.h"
#include "data/engines/sqlite/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/engines/Engine.h"
#include "data/files/OnlineCopy.h"
#include "data/files/RegisterCheck.h"
#include "data/schema/RegisterSchema.h"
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
        damaged = !current.quickCheck(SqliteFile::Depth::StructureOnly).isEmpty();
        if (!damaged)
            out.before = current.pupils();
    }
    if (damaged) {
        out.keptCopy = Backups::keepDamaged(registerPath, now);
    } else {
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

namespace {

// The server's rows of BD as they are, in the transaction that is to
// replace them, written into a backup file; returns its path, and the
// pupils it holds in `pupils`.
QString keepServerRows(Engine &server, const IntoServer &how, qint64 &pupils)
{
    try {
        return Backups::makeBy(how.keptAs,
                               QStringLiteral("Реестр сервера %1, каким он был, не сохранён").arg(how.shownName),
                               how.now, [&](const QString &target, const QString &whenTaken) {
                                   pupils = ServerBackup::toFile(server, target, whenTaken, how.goOn);
                               });
    } catch (const DbError &e) {
        if (e.text() == OnlineCopy::kStopped)
            throw;
        throw DbError(QStringLiteral("%1; на сервере ничего не изменено").arg(e.text()), e.details(), e.kind());
    }
}

qint64 countOn(Engine &server)
{
    return server.select(QStringLiteral("select count(*) from BD"), {})->text(0, 0).toLongLong();
}

} // namespace

Outcome intoServer(Engine &server, const QString &backupPath, const IntoServer &how)
{
    intactPupils(backupPath);
    server.requireRights({Engine::Right::Insert, Engine::Right::Delete, Engine::Right::MoveNumbering});
    // Against the sizes the server's own rules give. Only BD's rows come
    // over, as values: whatever else the backup holds (tables, views,
    // triggers of another program's making) never reaches the server.
    const BackupRows::Checked backup =
        BackupRows::read(backupPath, [&server](const QString &column) { return server.columnLimit(column); });
    Outcome out;
    out.refused = backup.refused;
    if (!out.refused.isEmpty() && !how.skipRefused) {
        out.restored = false;
        out.before = out.after = countOn(server);
        return out;
    }
    WholeRows whole(*backup.rows);
    {
        Transaction transaction(server);
        // First, so that what is kept, deleted and written is the register
        // as no other desk changes it until the commit.
        server.holdOffWriters();
        out.keptCopy = keepServerRows(server, how, out.before);
        if (how.goOn && !how.goOn())
            throw DbError(OnlineCopy::kStopped);
        server.execute(QStringLiteral("delete from BD"), {});
        // The search indexes kept as they are: made again, they would keep
        // the other desks from reading until the commit.
        const std::unique_ptr<RowWriterInBulk> writer = server.writeInBulk(true, Engine::EmptyTableIndexes::Kept);
        for (const std::size_t r : backup.keeping)
            writer->add(whole.row(r));
        writer->finish();
        server.continueNumbering();
        transaction.commit();
    }
    out.after = countOn(server);
    return out;
}

} // namespace RegisterRestore

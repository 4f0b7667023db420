// A backup brought back into a register on a server: the server's rows
// kept in a file first, then replaced, in one transaction that holds off
// every other desk's changes.

#include "data/files/RegisterRestore.h"
#include "data/files/BackupRows.h"
#include "data/files/Backups.h"
#include "data/files/ServerBackup.h"
#include "data/files/WholeRows.h"
#include "data/engines/Engine.h"
#include "data/engines/Transaction.h"
#include "data/schema/DbError.h"

namespace RegisterRestore {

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
    // The server's rows kept so are backups like any other, under the same
    // keeping rule.
    Backups::prune(how.keptAs, how.now);
    return out;
}

} // namespace RegisterRestore

#pragma once

#include "data/files/RegisterCheck.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class Engine;

// A backup brought back into a register: its pupils, and nothing else.
// Whatever else a backup file holds (triggers, views, other tables, a
// table BD without the register's rules) never comes over: the register
// that results has the program's own table BD, its numbering and its
// search indexes, with the backup's pupils in it, each of them keeping the
// register's rules. The next № stays above every number the register has
// ever given, before the restore or in the backup.
namespace RegisterRestore {

struct Outcome {
    qint64 before = -1; // pupils the register held; -1 where it could not be read
    qint64 after = 0;
    QString keptCopy;   // where the register as it was is kept
    QStringList refused; // the backup's pupils the rules refused, left out ("№ 17: why")
    RegisterCheck::Report backup; // the backup's check
    // Whether the backup was brought back: not when rows were refused and
    // the others were not to go without them, and then nothing changed.
    bool restored = true;
};

// How a backup is brought back into a register on a server.
struct IntoServer {
    // Where the register's rows as they are now are kept: a file in the
    // folder «Резервные копии» beside this path, named as its backups are
    // («<name> 2026-12-21 09-30.mdb»).
    QString keptAs;
    QString shownName; // the register as messages name it
    QDateTime now;
    bool skipRefused = false; // bring back the other rows when some are refused
    // Asked while the register is kept; false stops the restore with
    // nothing changed (DbError(OnlineCopy::kStopped)).
    OnlineCopy::GoOn goOn;
};

// The whole check of a backup before it is brought back. Throws DbError
// when it is no copy of a register to bring back (damaged, not a
// register); what it holds besides the pupils and the pupils the rules
// refuse are in the report, for the user to be told before anything is
// changed.
RegisterCheck::Report checkedBackup(const QString &backupPath, const OnlineCopy::GoOn &goOn = {});
// Its pupils.
qint64 intactPupils(const QString &backupPath);

// The text that asks about the pupils a backup holds that the rules
// refuse; empty when there are none.
QString refusedSaid(const RegisterCheck::Report &backup);

struct Options {
    // Bring back the pupils the rules take when the backup holds some they
    // refuse; without it such a restore changes nothing.
    bool skipRefused = false;
    // Told the backup's check before anything is written into the register
    // (while the register is being kept, beside); throws DbError to stop,
    // the register unchanged.
    std::function<void(const RegisterCheck::Report &backup)> decide;
};

// Into an SQLite register file: the register as it is backed up first (a
// damaged one kept as its bytes are), the new contents built beside it,
// then written into the file by SQLite's backup API under the file's own
// lock, so that a program that has the register open sees the restored
// pupils and never a file swapped under it. Only a file SQLite cannot lock
// at all (its first page damaged) is replaced whole. The free space it
// needs is looked for first. Throws DbError, the register unchanged (the
// copy of it kept stays among its backups). `checked` is the backup's
// check when the caller made it already.
Outcome intoFile(const QString &registerPath, const QString &backupPath, const QDateTime &now,
                 const Options &options = {}, const RegisterCheck::Report *checked = nullptr);

// Into a register on a server, in one transaction that holds off every
// other desk's changes (reading goes on; a change waits for the commit, or
// is refused once it has waited as long as a lock is waited for): the
// server's rows of BD kept in a backup file first, then replaced by the
// backup's, № kept, the numbering going on above every number the register
// has given. The backup's rows are checked against the register's rules
// first; a row they refuse is listed and nothing is changed, unless the
// others are to go without it. Throws DbError, the server unchanged when
// it fails before the commit (a backup file of its rows may be left).
Outcome intoServer(Engine &server, const QString &backupPath, const IntoServer &how);

} // namespace RegisterRestore

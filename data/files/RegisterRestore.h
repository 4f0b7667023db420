#pragma once

#include "data/files/OnlineCopy.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class Engine;

// A backup brought back into a register.
namespace RegisterRestore {

struct Outcome {
    qint64 before = -1; // pupils the register held; -1 where it could not be read
    qint64 after = 0;
    QString keptCopy;   // where the register as it was is kept
    // Rows of the backup the register's rules refuse ("№ 17: why"), never
    // brought back.
    QStringList refused;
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

// The pupils of a backup that is an intact register; throws DbError
// saying why it is not one.
qint64 intactPupils(const QString &backupPath);

// Into an SQLite register file: the register as it is backed up first (a
// damaged one kept as its bytes are), then the backup written into the
// file by SQLite's backup API under the file's own lock, so that a program
// that has the register open sees the restored pupils and never a file
// swapped under it. Only a file SQLite cannot lock at all (its first page
// damaged) is replaced whole. Throws DbError, the register unchanged.
Outcome intoFile(const QString &registerPath, const QString &backupPath, const QDateTime &now);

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

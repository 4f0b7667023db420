#pragma once

#include <QDateTime>
#include <QString>

class Engine;

// A backup brought back into a register.
namespace RegisterRestore {

struct Outcome {
    qint64 before = -1; // pupils the register held; -1 where it could not be read
    qint64 after = 0;
    QString keptCopy;   // where the register as it was is kept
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

// Into a register on a server: the rows of BD replaced in one
// transaction, № kept, the numbering moved past the highest.
Outcome intoServer(Engine &server, const QString &backupPath);

} // namespace RegisterRestore

#pragma once

#include "data/files/OnlineCopy.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// The backups of a register file, kept in the folder «Резервные копии»
// beside it (made when needed, readable by its owner only), each named by
// the date and time it was made: «База 2026-12-21 09-30.mdb». A backup is
// built under a hidden name, checked (PRAGMA quick_check) and only then
// given its name, so that a backup killed or failed midway never leaves a
// file that looks like one; what such a run left is removed by the next
// (removeLeftovers). A backup's modification time is the register's at the
// moment it was copied, which tells whether the register changed since.
namespace Backups {

inline const QString kFolderName = QStringLiteral("Резервные копии");

QString folderOf(const QString &registerPath);

struct Entry {
    QString path;
    QDateTime made;
    int sameMinute = 0; // a second backup within the same second comes after
    qint64 bytes = 0;
};

// The backups of the register, newest first.
std::vector<Entry> list(const QString &registerPath);

// Makes a backup of the register now; returns its path. Throws DbError
// saying why no backup could be made, naming the folder.
QString make(const QString &registerPath, const QDateTime &now, const OnlineCopy::GoOn &goOn = {});
// A backup of a register that is no file of its own (a server's), written
// by `write` into `target`, which must throw DbError(whenTaken) when the
// name was taken meanwhile: in the folder «Резервные копии» beside
// `namedAs` (made when needed, readable by its owner only), named as a
// backup of `namedAs` is, never replacing a file. Returns its path; throws
// DbError beginning with `notMade` and naming the folder when none could
// be made, and what `write` throws when it was stopped.
using Write = std::function<void(const QString &target, const QString &whenTaken)>;
QString makeBy(const QString &namedAs, const QString &notMade, const QDateTime &now, const Write &write);
// Makes one when the register changed since its newest backup (or has
// none); returns its path, or nothing when the newest one holds it.
QString makeIfChanged(const QString &registerPath, const QDateTime &now, const OnlineCopy::GoOn &goOn = {});
bool changedSince(const QString &registerPath, const Entry &backup);

// A copy of an SQLite register made into `target`, built hidden beside it,
// checked and named; never replaces a file (throws DbError(whenTaken)).
void copyTo(const QString &registerPath, const QString &target, const QString &whenTaken,
            const OnlineCopy::GoOn &goOn = {});

// Removes the backups the keeping rule (BackupKeeping) lets go; returns
// the names removed.
QStringList prune(const QString &registerPath, const QDateTime &now);

// Removes what backups killed midway left in the folder.
QStringList removeLeftovers(const QString &registerPath);

// Before a damaged register is written over, its bytes as they are, kept
// in the folder as «База 2026-12-21 09-30 повреждён.mdb» (never counted as
// a backup); returns the path.
QString keepDamaged(const QString &registerPath, const QDateTime &now);

} // namespace Backups

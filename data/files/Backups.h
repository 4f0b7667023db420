#pragma once

#include "data/files/OnlineCopy.h"
#include "data/files/RegisterCheck.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <functional>
#include <vector>

class BuildingFile;

// The backups of a register file, kept in the folder «Резервные копии»
// beside it, each named by the date and time it was made:
// «База 2026-12-21 09-30.mdb». The folder is used only while it is the
// user's own (OwnFiles: a real folder, the user's, writable by nobody
// else; made so when missing), and a file in it counts as a backup only
// when it is one the program could have made: a regular file of the user,
// readable by nobody else, named so, and not dated later than now.
//
// A backup is built under a hidden name, checked through and through
// (RegisterCheck::copy: every page, every search index against the table)
// and only then given its name, so that a backup killed or failed midway
// never leaves a file that looks like one, and a copy of a damaged
// register never counts as intact; what such a run left is removed by the
// next (removeLeftovers). A backup's modification time is the register's
// at the moment it was copied, which tells whether the register changed
// since.
namespace Backups {

inline const QString kFolderName = QStringLiteral("Резервные копии");

// The folder beside the register (relative when the register's path is).
QString folderOf(const QString &registerPath);
// Why backups of the register are not kept in its folder, naming the
// folder; empty when they are (or the folder is not there yet).
QString folderFault(const QString &registerPath);
// The folder made when missing (readable by its owner only); throws
// DbError saying why backups cannot be kept in it.
void prepareFolder(const QString &registerPath);

struct Entry {
    QString path;
    QDateTime made;
    int sameMinute = 0; // a second backup within the same second comes after
    qint64 bytes = 0;
};

// The backups of the register, newest first; none while the folder is not
// the user's own.
std::vector<Entry> list(const QString &registerPath, const QDateTime &now = QDateTime::currentDateTime());

// A copy made, and what its check found.
struct Made {
    // The backup; or, when only the register's search indexes were found
    // damaged, the copy kept as the damaged register's («… повреждён.mdb»,
    // never counted as a backup); empty when no copy was made or kept.
    QString path;
    RegisterCheck::Report check;
    bool intact() const { return check.whole() && !path.isEmpty(); }
};

// A backup being made: copied and checked under a hidden name, given its
// name only when placed, and dropped unnamed otherwise (with the folder,
// when it was made for it and holds nothing else), so that work which may
// yet stop can have the copy ready beside it. Throws DbError saying why no
// copy could be made, naming the folder. `background` keeps the check
// behind the window.
class Copy {
public:
    Copy(const QString &registerPath, const QDateTime &now, const OnlineCopy::GoOn &goOn = {}, bool background = false);
    ~Copy();
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;

    const RegisterCheck::Report &check() const { return check_; }
    // Names the copy: a backup when its check found it whole, the damaged
    // register's copy when only the search indexes are damaged, and
    // nothing (dropped) otherwise.
    Made place();

private:
    QString registerPath_;
    QDateTime now_;
    qint64 contentSeconds_ = 0, contentNanoseconds_ = 0;
    std::unique_ptr<BuildingFile> building_;
    RegisterCheck::Report check_;
    bool madeFolder_ = false;
    bool placed_ = false;
};

// Makes a backup of the register now (a Copy, placed). A copy whose check
// finds damage is no backup: see Made.
Made make(const QString &registerPath, const QDateTime &now, const OnlineCopy::GoOn &goOn = {},
          bool background = false);
// A backup of a register that is no file of its own (a server's), written
// by `write` into `target`, which must throw DbError(whenTaken) when the
// name was taken meanwhile: in the folder «Резервные копии» beside
// `namedAs` (made when needed, readable by its owner only; refused when it is not the user's own), named as a
// backup of `namedAs` is, never replacing a file. Returns its path; throws
// DbError beginning with `notMade` and naming the folder when none could
// be made, and what `write` throws when it was stopped.
using Write = std::function<void(const QString &target, const QString &whenTaken)>;
QString makeBy(const QString &namedAs, const QString &notMade, const QDateTime &now, const Write &write);
// Makes one when the register changed since its newest backup (or has
// none); Made's path is empty when the newest one holds it.
Made makeIfChanged(const QString &registerPath, const QDateTime &now, const OnlineCopy::GoOn &goOn = {},
                   bool background = false);
bool changedSince(const QString &registerPath, const Entry &backup);

// A copy of an SQLite register made into `target`, built hidden beside it,
// checked and named; never replaces a file (throws DbError(whenTaken)),
// and is never written for a register found damaged (throws DbError).
void copyTo(const QString &registerPath, const QString &target, const QString &whenTaken,
            const OnlineCopy::GoOn &goOn = {});

// Removes the backups the keeping rule (BackupKeeping) lets go; returns
// the names removed.
QStringList prune(const QString &registerPath, const QDateTime &now);

// Removes what backups of this register killed midway left in the folder:
// the hidden files the program builds its copies in, the user's, nobody
// else's and nothing else.
QStringList removeLeftovers(const QString &registerPath);

// Before a damaged register is written over, its bytes as they are, kept
// in the folder as «База 2026-12-21 09-30 повреждён.mdb» (never counted as
// a backup); returns the path.
QString keepDamaged(const QString &registerPath, const QDateTime &now);

} // namespace Backups

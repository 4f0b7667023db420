#pragma once

#include "data/files/OnlineCopy.h"

#include <QString>
#include <QStringList>
#include <vector>

// Whether an SQLite file is an intact pupil register, looked at through
// and through (ParallelCheck): it opens read-only as a register (table BD
// laid out as a register's own), every page of it reads, every search
// index holds exactly the table's rows, and every pupil's values keep the
// register's rules; and what the file holds besides the register
// (FileObjects). Nothing is written into the file.
namespace RegisterCheck {

// What the file is meant to be, which the messages call it by: a backup is
// never called a register.
enum class Of { Register, Backup };

struct Report {
    QString problem;   // why the file is not a whole register; empty when it is
    QString details;   // the engine's own words, where there are any
    qint64 pupils = -1;
    // The search indexes that do not hold the table's rows; when they are
    // all that is wrong, indexesOnly is set and REINDEX mends the file.
    QStringList damagedIndexes;
    bool indexesOnly = false;
    // What the file holds that is not the register's (a trigger, a view,
    // another table, BD without its rules), said; empty for nothing.
    QString foreign;
    // Nothing but the program's own register, as the program makes it.
    bool exact = false;
    QStringList refused; // pupils the register's rules refuse: "№ 17: why"
    std::vector<qint64> refusedNumbers; // their №, in order
    qint64 highestNumber = 0; // the greatest № in BD
    qint64 sequence = 0;      // the greatest № the file's numbering has given
    bool whole() const { return problem.isEmpty(); }
    bool inOrder() const { return whole() && foreign.isEmpty() && refused.isEmpty(); }
};

// The whole check, rules and all, of a register or a backup. goOn may be
// asked on any of the check's threads; a check it stops throws
// DbError(OnlineCopy::kStopped).
Report file(const QString &path, Of of = Of::Register, const OnlineCopy::GoOn &goOn = {});

// The check of a copy just made of a register (its pages as they were):
// structure and indexes, not the rules, which the copy keeps as its
// register did. `background` keeps it behind the window's work.
Report copy(const QString &path, const QString &shownName, bool background, const OnlineCopy::GoOn &goOn = {});

// The pupils a register or a backup holds, counted read-only. Throws
// DbError when the file cannot be read.
qint64 pupilsIn(const QString &path);

// Whether the pages of a register are whole (structure only, quick): what
// lets writes refused for a damaged file come back. Throws DbError when the
// file cannot be looked into.
bool pagesWhole(const QString &path);

} // namespace RegisterCheck

#pragma once

#include "data/files/OnlineCopy.h"

#include <QString>
#include <QStringList>

// What can still be read of a damaged register file, saved into a new
// register file; the damaged file is only read. The rows are found by
// walking table BD by row number from every place that still reads
// (ReadableRows), so that a damaged page loses only the pupils on it, and
// the work is bounded by the file's size whatever the numbers; each value
// is taken by its column's place, never by a name the damaged file gives.
// Each row found is checked against the register's rules (sizes, dates); a
// row they refuse is not written and is listed. The new register goes on
// numbering above every № the damaged one still tells of having given.
// The new file is built under a hidden name beside `target`, checked and
// only then named; it never replaces a file, and a stop leaves nothing.
//
// SQLite's own `.recover` is not used: Debian's sqlite3 tool is built
// without the sqlite_dbpage table it reads pages through.
namespace RegisterRecovery {

struct Summary {
    qint64 kept = 0;
    QStringList refused; // "№ 17: why", one a row
};

// Throws DbError when nothing could be saved: no pupil could be read at
// all (a table read whole and found empty is saved as an empty register),
// table BD is not there or not laid out as a register's, goOn said to stop
// (between rows, or within a long step), or the new file could not be made.
Summary recover(const QString &damaged, const QString &target, const QString &whenTaken,
                const OnlineCopy::GoOn &goOn = {});

} // namespace RegisterRecovery

#pragma once

#include "data/files/OnlineCopy.h"

#include <QString>
#include <QStringList>

// What can still be read of a damaged register file, saved into a new
// register file; the damaged file is only read. Every pupil is looked for
// by its №, from 1 to the highest the register ever gave, besides those
// its table still leads to, so that a damaged page
// loses only the pupils on it. Each row found is checked against the
// register's rules (sizes, dates); a row they refuse is not
// written and is listed. The new file is built under a hidden name beside
// `target`, checked and only then named; it never replaces a file.
//
// SQLite's own `.recover` is not used: Debian's sqlite3 tool is built
// without the sqlite_dbpage table it reads pages through.
namespace RegisterRecovery {

struct Summary {
    qint64 kept = 0;
    QStringList refused; // "№ 17: why", one a row
};

Summary recover(const QString &damaged, const QString &target, const QString &whenTaken,
                const OnlineCopy::GoOn &goOn = {});

} // namespace RegisterRecovery

#pragma once

#include "data/rows/Snapshot.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The pupils of a backup, each row checked against the rules of the
// register it is to go into (RegisterSchema::checkValue: sizes, dates, no
// NUL) before any of them is written, so that a row the register would
// refuse is named by its № rather than failing the whole write. A backup
// another program made may have looser rules of its own than the register.
namespace BackupRows {

// The size a column has in the register the rows go into; 0 for none.
using ColumnLimit = std::function<int(const QString &column)>;

struct Checked {
    std::unique_ptr<Snapshot> rows;   // every row of the backup's BD, by №
    std::vector<std::size_t> keeping; // the rows that keep the rules, by №
    QStringList refused;              // "№ 17: why", one a row
};

// Reads table BD of the backup file, and nothing else of it: its other
// tables, views and triggers never reach the register. Throws DbError when
// the file cannot be read as a register.
Checked read(const QString &backupPath, const ColumnLimit &limit);

} // namespace BackupRows

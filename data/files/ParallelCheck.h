#pragma once

#include "data/files/OnlineCopy.h"

#include <QString>
#include <QStringList>
#include <vector>

// A register file checked through and through, on a few connections at
// once: what SQLite's PRAGMA integrity_check finds, over several cores.
// One connection checks the file's structure (PRAGMA quick_check: every
// page of every table and index), while the others take runs of row
// numbers of table BD, looking for each row's entry in each of the
// register's search indexes and, when asked, checking its values against
// the register's rules; then each index is counted, so that an index with
// an entry too many is found as well as one with an entry missing. All the
// connections read the file as of one moment: the first one's read
// transaction holds SQLite's shared lock until every other one has begun,
// and in the rollback journal modes no program can commit meanwhile.
//
// Where the file holds an index the program did not make (whose entries
// cannot be compared here), or is kept in WAL mode, SQLite's own
// integrity check is run instead, on one connection. Nothing is written
// into the file.
namespace ParallelCheck {

struct Request {
    QString path;
    QString shownName;         // how messages name the file
    QStringList indexes;       // the register's search indexes the file holds as the program makes them
    QStringList indexColumns;  // the column of each
    bool otherIndexes = false; // an index beside them that the program did not make
    bool rules = true;         // every row's values against the register's rules
    bool background = false;   // behind the window's own work
    OnlineCopy::GoOn goOn;
};

struct Result {
    QString structure;          // what the structure check found; empty when nothing
    QString details;            // SQLite's own words, where there are any
    QStringList damagedIndexes; // search indexes that do not hold the table's rows
    QStringList indexFaults;    // what is wrong with each, said in Russian
    QStringList refused;        // rows the rules refuse: "№ 17: why"
    std::vector<qint64> refusedNumbers; // their №, in order
    qint64 rows = 0;            // the rows of BD
    bool stopped = false;       // goOn said no: nothing is known of the file
};

// Throws DbError when the file cannot be opened or looked into at all
// (missing, busy beyond the wait).
Result run(const Request &request);

// How many connections a check takes on this machine.
int connections();

} // namespace ParallelCheck

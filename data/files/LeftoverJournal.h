#pragma once

#include <QString>

// A write to the register that did not end (a program killed while it
// wrote, a power cut) leaves the file's journal beside it, «База.mdb-journal»,
// which SQLite rolls back at the next read of any connection that may
// write; until then a connection opened only for reading finds the file
// read-only or not in order, though it is whole once rolled back. The
// commands that only read a register (a check, a backup, the register
// kept before a restore) roll such a journal back first, as SQLite would.
namespace LeftoverJournal {

// Rolls back the journal left beside the register, when there is one.
// Throws DbError when one is there and cannot be rolled back (the folder
// or the file may not be written), saying what waits and what to do.
void rollBack(const QString &registerPath);

} // namespace LeftoverJournal

#pragma once

#include <QString>
#include <functional>

class BuildingFile;
class SqliteFile;

// SQLite's online backup: the pages of one database written into another,
// both open on connections of their own. The source is read a few hundred
// pages at a time, its lock let go between the steps, so that the window
// and other programs read and write it meanwhile (a change they commit
// makes the copy start again from the first page). With wholeAtOnce the
// copy is one step under the destination's write lock, so that a program
// reading the destination sees it as it was or as it is now, never between.
// goOn is asked between the steps; false stops the copy (DbError).
namespace OnlineCopy {

using GoOn = std::function<bool()>;

// The text of the DbError a copy stopped by goOn ends with.
inline const QString kStopped = QStringLiteral("Копирование остановлено");

void run(const SqliteFile &from, const SqliteFile &to, const GoOn &goOn = {}, bool wholeAtOnce = false);

// The same into a new file being built (empty), faster: the file's bytes
// are read as they lie, a few tens of megabytes under each read
// transaction (SQLite's shared lock, under which no program can commit in
// the rollback journal modes), and a commit made between two of them makes
// the copy start again, after three times in one go. A file kept in WAL
// mode, whose pages lie in its log too, is copied by SQLite's backup.
// Writes the copy's bytes and syncs them; throws DbError.
void intoNewFile(const SqliteFile &from, BuildingFile &to, const QString &shownName, const GoOn &goOn = {});

// Every byte of the file as it lies, whatever state it is in (a damaged
// register kept before it is written over): read through the connection's
// own handle of the file, so that no other handle of this program's, when
// closed, lets go of the locks SQLite holds on it.
void asItLies(const SqliteFile &from, BuildingFile &to, const QString &shownName);

} // namespace OnlineCopy

#pragma once

#include <QString>
#include <functional>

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

} // namespace OnlineCopy

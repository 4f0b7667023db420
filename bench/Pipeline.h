#pragma once

#include <QString>

// Runs a shell pipeline of other programs (mdb-export into sqlite3, or into
// psql), as an office without this program would bring a register over;
// throws DbError with what it printed when it fails.
void runPipeline(const QString &command);

// A word quoted for the shell.
QString shellQuoted(const QString &word);

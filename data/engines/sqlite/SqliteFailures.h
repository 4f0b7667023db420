#pragma once

#include "data/schema/DbError.h"

#include <QString>

class Engine;

// What a failure of SQLite on a register's file tells the user: the
// result code looked up in a table of codes, each with its Russian
// message; a failure the code does not tell apart, by what SQLite said.
// One table for the engine, one for a plain connection of its own to a
// file (SqliteFile).
namespace SqliteFailures {

// What a message may name besides SQLite's own words.
struct Context {
    QString file;         // the register as messages name it
    QString path;         // where its file is
    int busySeconds = 0;  // how long a busy file is waited for
    const Engine &engine; // the register's own rules of table BD
};

// Result code `rc` (extended or not), with what SQLite said of it.
DbError describe(int rc, const QString &engineText, const Context &context);

// The same on a plain connection to the file named `file`, which knows
// nothing of the register's rules and tells less.
DbError describeForFile(int rc, const QString &engineText, const QString &file);

} // namespace SqliteFailures

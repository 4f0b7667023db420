#pragma once

#include "data/schema/DbError.h"

#include <QString>

class Engine;
struct pg_conn;
struct pg_result;

// What a statement the server refused tells the user: the failure's
// SQLSTATE looked up in a table of codes, each with its Russian message;
// a connection that broke on the way is told as lost.
namespace PgFailures {

// What a message may name besides the server's own words.
struct Context {
    QString server;       // as messages name it
    QString login;        // the user connected as
    bool mayWrite = true; // what the login may do to BD, as read on connecting
    QString sequence;     // the name of the sequence that numbers BD's pupils
    const Engine &engine; // the register's own rules of table BD
};

// The failure `res` (none when libpq gave no result) on `conn`.
DbError describe(pg_conn *conn, pg_result *res, const Context &context);

} // namespace PgFailures

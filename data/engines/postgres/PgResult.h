#pragma once

#include "data/engines/postgres/PgEngine.h"

#include <QString>
#include <libpq-fe.h>
#include <memory>

// What the files of the PostgreSQL engine share about libpq's results: a
// result freed on every path, and the texts libpq hands over, which may be
// missing.

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

inline QString fromUtf8(const char *s)
{
    return QString::fromUtf8(s ? s : "");
}

struct PgEngine::Result {
    ResultPtr res;
};

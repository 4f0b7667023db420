/*
 * Sends every request down one of two paths by a single test, namesServer(), so opening and
 * creating a register agree on the engine for the same address.
 */
#include "data/engines/choice/Engines.h"
#include "data/engines/postgres/PgEngine.h"
#include "data/engines/sqlite/SqliteEngine.h"

namespace Engines {

bool namesServer(const QString &address)
{
    return PgEngine::isPostgresUri(address);
}

bool hasPassword(const QString &address)
{
    // The short-circuit keeps file names from PgEngine: "a?password=b" gives false unparsed.
    return namesServer(address) && PgEngine::hasPassword(address);
}

std::unique_ptr<Engine> forAddress(const QString &address, AskPassword prompt)
{
    if (namesServer(address))
        return std::make_unique<PgEngine>(address, std::move(prompt));
    // `prompt` goes unused here; only the server engine takes it over.
    return std::make_unique<SqliteEngine>(address);
}

void createRegister(const QString &address, AskPassword prompt)
{
    if (namesServer(address))
        PgEngine::createRegister(address, std::move(prompt));
    else
        SqliteEngine::createRegister(address);
}

} // namespace Engines

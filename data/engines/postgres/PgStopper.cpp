#include "data/engines/postgres/PgEngine.h"

#include <libpq-fe.h>
#include <memory>
#include <thread>

std::function<void()> PgEngine::stopper()
{
    // The cancel request carries what the server needs to find the
    // statement, taken now, and is sent on a connection of its own, from a
    // thread of its own, as a server out of reach would hold it up.
    if (!conn_)
        return {};
    std::shared_ptr<PGcancel> cancel(PQgetCancel(conn_), PQfreeCancel);
    if (!cancel)
        return {};
    return [cancel] {
        std::thread([cancel] {
            char error[256];
            PQcancel(cancel.get(), error, int(sizeof error));
        }).detach();
    };
}

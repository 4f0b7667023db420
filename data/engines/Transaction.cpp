#include "data/engines/Transaction.h"
#include "data/engines/Engine.h"

Transaction::Transaction(Engine &engine) : engine_(engine)
{
    engine_.execute(QStringLiteral("begin"), {});
}

Transaction::~Transaction()
{
    // A connection lost meanwhile took the transaction with it; connecting
    // again only to undo nothing would keep the user waiting.
    if (!open_ || !engine_.isConnected())
        return;
    try {
        engine_.execute(QStringLiteral("rollback"), {});
    } catch (...) {
        // The failure that brought us here is the one to report; a lost
        // connection has undone the transaction by itself.
    }
}

void Transaction::commit()
{
    engine_.execute(QStringLiteral("commit"), {});
    open_ = false;
}

#include "data/Transaction.h"
#include "data/Engine.h"

Transaction::Transaction(Engine &engine) : engine_(engine)
{
    engine_.execute(QStringLiteral("begin"), {});
}

Transaction::~Transaction()
{
    if (!open_)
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

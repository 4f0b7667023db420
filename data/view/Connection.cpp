/*
 * Builds the engine the connection string calls for on the first open(), keeps it across close(),
 * and runs the beforeUse_ hook before engine() or close() touches it.
 */
#include "data/view/Connection.h"
#include "data/engines/postgres/PgEngine.h"
#include "data/engines/sqlite/SqliteEngine.h"

#include <QDir>
#include <QFileInfo>

Connection::Connection(QObject *parent) : QObject(parent) {}

Connection::~Connection() = default;

void Connection::setConnectionString(const QString &s)
{
    if (s == connectionString_)
        return;
    // Closing comes before the reset, so that the hook waits while the engine still exists.
    close();
    engine_.reset();
    connectionString_ = s;
}

QString Connection::folder() const
{
    if (PgEngine::isPostgresUri(connectionString_) || connectionString_.isEmpty())
        return QDir::currentPath();
    return QFileInfo(connectionString_).absolutePath();
}

void Connection::open()
{
    if (!engine_) {
        if (PgEngine::isPostgresUri(connectionString_))
            engine_ = std::make_unique<PgEngine>(connectionString_, prompt_);
        else
            engine_ = std::make_unique<SqliteEngine>(connectionString_);
    }
    engine_->connect();
}

void Connection::waitBeforeUse()
{
    if (beforeUse_) {
        // A copy is called, since the hook may itself replace beforeUse_ and would otherwise
        // destroy the function being run.
        const std::function<void()> wait = beforeUse_;
        wait();
    }
}

void Connection::close()
{
    waitBeforeUse();
    if (engine_)
        engine_->disconnect();
}

bool Connection::isConnected() const
{
    return engine_ && engine_->isConnected();
}

Engine &Connection::engine()
{
    waitBeforeUse();
    open();
    return *engine_;
}

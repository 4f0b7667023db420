/*
 * Makes the engine from the connection string on first need and keeps it until the string changes.
 * engine() waits for rows still being read, then connects, then hands the engine out. Asking for
 * the register file or folder makes the engine without connecting it.
 */
#include "data/view/Connection.h"
#include "data/engines/choice/Engines.h"

#include <QDir>
#include <QFileInfo>

Connection::Connection(QObject *parent) : QObject(parent) {}

Connection::~Connection() = default;

void Connection::setConnectionString(const QString &s)
{
    if (s == connectionString_)
        return;
    // Waits for a reading that still uses the engine, which the reset then destroys.
    close();
    engine_.reset();
    connectionString_ = s;
}

void Connection::setPasswordPrompt(AskPassword prompt)
{
    prompt_ = std::move(prompt);
    // The engine takes the prompt when it is made.
    if (engine_ && !engine_->isConnected() && engine_->writesRefused().isEmpty())
        engine_.reset();
}

Engine &Connection::made() const
{
    if (!engine_)
        engine_ = Engines::forAddress(connectionString_, prompt_);
    return *engine_;
}

QString Connection::registerFile() const
{
    return made().registerFile();
}

QString Connection::folder() const
{
    const QString file = registerFile();
    if (file.isEmpty())
        return QDir::currentPath();
    return QFileInfo(file).absolutePath();
}

void Connection::open()
{
    made().connect();
}

void Connection::waitBeforeUse()
{
    if (beforeUse_) {
        // Called through a copy: RecordView's hook clears beforeUse_ while it runs, which would
        // destroy the function being executed.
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

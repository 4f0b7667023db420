#pragma once

#include "data/engines/AskPassword.h"
#include "data/engines/Engine.h"

#include <QObject>
#include <functional>
#include <memory>

// The one connection to the pupil register (ADOConnection1). The
// connection string names the register: a file name for an SQLite
// register, a postgresql:// URI for a register on a server. Other programs
// may use the same register at the same time.
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    void setConnectionString(const QString &s);
    // Asked when a server wants a password that nothing configured; set
    // before the register is first opened.
    void setPasswordPrompt(AskPassword prompt);
    QString connectionString() const { return connectionString_; }
    // The register file the connection string names, as it names it;
    // empty for a register on a server (Engine::registerFile).
    QString registerFile() const;
    // Where lists of the register are offered to go: the folder that holds
    // a register file, the working folder for a register on a server.
    QString folder() const;

    // Opens the register; throws DbError. Does nothing while open.
    void open();
    void close();
    bool isConnected() const;

    // The engine, opened first when it is not open.
    Engine &engine();

    // Called before the engine is used or closed from now on (rows being
    // read on a thread of their own are waited for); none: nothing is.
    void setBeforeUse(std::function<void()> wait) { beforeUse_ = std::move(wait); }

private:
    QString connectionString_;
    AskPassword prompt_;
    // Made from the connection string when first needed (Engines), and
    // kept, closed or open, until the string changes.
    mutable std::unique_ptr<Engine> engine_;
    Engine &made() const;
    std::function<void()> beforeUse_;
    void waitBeforeUse();
};

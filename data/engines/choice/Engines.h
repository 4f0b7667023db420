#pragma once

#include "data/engines/AskPassword.h"
#include "data/engines/Engine.h"

#include <QString>
#include <memory>

// The engine of a register, chosen by the address that names it: a
// postgresql:// (or postgres://) URI names a register on a PostgreSQL
// server, anything else an SQLite file (RegisterSchema::kRegisterFile in
// the working folder, as a rule). This is the only place that tells the
// engines apart by an address; whatever else a caller needs to know of a
// register it asks of its Engine.
namespace Engines {

// Whether `address` names a register on a server rather than a file.
bool namesServer(const QString &address);
// Whether `address` carries a password, which must never be given where
// other users see it (a command line shows in ps, settings lie in the
// open). A file name never does.
bool hasPassword(const QString &address);

// The engine of the register at `address`, not connected yet. `prompt` is
// asked when a server wants a password that nothing configured.
std::unique_ptr<Engine> forAddress(const QString &address, AskPassword prompt = {});

// Makes an empty register at `address`: a new file readable by its owner
// only, or table BD on a server. Refuses when there is one already.
// Throws DbError.
void createRegister(const QString &address, AskPassword prompt = {});

} // namespace Engines

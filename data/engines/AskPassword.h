#pragma once

#include <QString>
#include <functional>
#include <optional>

// Asks for the password of a register on a server, when nothing the
// connection reads by itself (PGPASSWORD, .pgpass, a service file) gave
// one; `where` names the server and the user, never the password. Returns
// nothing when the user declines. The answer is kept in memory only, and
// is the engine's from then on: once it is refused or the engine ends, its
// characters are overwritten where they lie, in every copy that still
// shares them (SecretText::wipe). Whoever needs the text longer keeps a
// copy of its own.
using AskPassword = std::function<std::optional<QString>(const QString &where)>;

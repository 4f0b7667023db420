#pragma once

#include <QString>
#include <functional>
#include <optional>

// Asks for the password of a register on a server, when nothing the
// connection reads by itself (PGPASSWORD, .pgpass, a service file) gave
// one; `where` names the server and the user, never the password. Returns
// nothing when the user declines. The answer is kept in memory only.
using AskPassword = std::function<std::optional<QString>(const QString &where)>;

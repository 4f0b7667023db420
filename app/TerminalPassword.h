#pragma once

#include "data/engines/AskPassword.h"

#include <QString>
#include <optional>

// Asks for a server's password on the terminal, without echo; nothing when
// there is no terminal.
std::optional<QString> terminalPassword(const QString &where);

// The first answer of `ask`, given again to every later connection of the
// same command, and overwritten when the last of them lets it go. A
// refused answer ends the command before any later connection asks.
AskPassword askedOnce(AskPassword ask);

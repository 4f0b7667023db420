#pragma once

#include <QString>
#include <functional>
#include <optional>

// The masked dialog that asks for a server's password when nothing else
// (PGPASSWORD, .pgpass, a service file) gave one. The password is only
// handed to the connection; it is never shown, logged or stored.
namespace PasswordPrompt {

std::optional<QString> ask(const QString &where);

// A test answers instead of the user: it gets what the dialog shows and
// whether the text is masked, and returns the answer.
struct Shown {
    QString caption;
    QString label;
    bool masked;
};
using Hook = std::function<std::optional<QString>(const Shown &shown)>;
void setHook(Hook hook);

} // namespace PasswordPrompt

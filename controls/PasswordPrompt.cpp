/*
 * Builds a password dialog and returns its text, or hands its settings to a hook when one is set.
 */
#include "controls/PasswordPrompt.h"
#include "controls/MessageBoxes.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

namespace PasswordPrompt {

namespace {
Hook &hook()
{
    static Hook h;
    return h;
}
} // namespace

std::optional<QString> ask(const QString &where)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(MessageBoxes::applicationTitle());
    dialog.setLabelText(QStringLiteral("Пароль для подключения к %1:").arg(where));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    // The values are read back from the finished dialog, so the hook sees what a user would; the
    // dialog isn't run.
    if (hook())
        return hook()({dialog.windowTitle(), dialog.labelText(), dialog.textEchoMode() == QLineEdit::Password});
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An accepted empty field gives an empty string, distinct from the nullopt of a cancel.
    return dialog.textValue();
}

void setHook(Hook h)
{
    hook() = std::move(h);
}

} // namespace PasswordPrompt

#include "app/TerminalPassword.h"

#include "data/engines/postgres/SecretText.h"
#include "platform/Terminal.h"

#include <cstdio>
#include <memory>

std::optional<QString> terminalPassword(const QString &where)
{
    if (!Platform::Terminal::inputIsTerminal())
        return std::nullopt;
    std::fprintf(stderr, "%s", QStringLiteral("Пароль для %1: ").arg(where).toLocal8Bit().constData());
    QByteArray line = Platform::Terminal::readUnshownLine();
    std::fprintf(stderr, "\n");
    QString password = QString::fromLocal8Bit(line);
    SecretText::wipe(line);
    return password;
}

// The first answer of `ask`, given again to every later connection of the
// same command, and overwritten when the last of them lets it go. A
// refused answer ends the command before any later connection asks.
AskPassword askedOnce(AskPassword ask)
{
    struct Kept {
        std::optional<QString> answer;
        bool asked = false;
        ~Kept()
        {
            if (answer)
                SecretText::wipe(*answer);
        }
    };
    auto kept = std::make_shared<Kept>();
    return [kept, ask = std::move(ask)](const QString &where) {
        if (!kept->asked) {
            kept->answer = ask(where);
            kept->asked = true;
        }
        // A copy of its own: each connection overwrites its copy when done.
        return kept->answer ? std::optional<QString>(QString(kept->answer->constData(), kept->answer->size()))
                            : std::nullopt;
    };
}

#include "app/TerminalPassword.h"

#include "data/engines/postgres/SecretText.h"

#include <cstdio>
#include <memory>
#include <termios.h>
#include <unistd.h>

std::optional<QString> terminalPassword(const QString &where)
{
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    std::fprintf(stderr, "%s", QStringLiteral("Пароль для %1: ").arg(where).toLocal8Bit().constData());
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // Read a byte at a time past stdio, whose buffer would keep a copy.
    QByteArray line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line.append(c);
    c = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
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

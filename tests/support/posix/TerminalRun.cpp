/*
 * Runs a program on a pseudo-terminal of its own and types the answer at its password prompts. The
 * parent polls the terminal, gathers the output, answers and checks for the child's end in one
 * loop, so neither side waits on the other for good. After two minutes the child is killed.
 */
#include "support/TerminalRun.h"
#include "platform/NativePath.h"

#include <QDeadlineTimer>
#include <QFile>
#include <vector>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

TerminalRun TerminalRun::ofProgram(const QString &programPath, const QString &workDir, const QStringList &arguments,
                                   const QStringList &environment, const QByteArray &answer)
{
    // Everything the child needs, made before the fork.
    const QByteArray program = Platform::encodedName(programPath);
    const QByteArray dir = Platform::encodedName(workDir);
    std::vector<QByteArray> args{program}, env;
    for (const QString &a : arguments)
        args.push_back(a.toUtf8());
    for (const QString &e : environment)
        env.push_back(e.toUtf8());
    // These pointers lead into the buffers of `args`, which must stay unchanged until execv.
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    TerminalRun r;
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return r;
    if (pid == 0) {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
        // putenv keeps the pointer itself, so `env` has to live until execv.
        for (QByteArray &e : env)
            ::putenv(e.data());
        if (::chdir(dir.constData()) == 0)
            ::execv(program.constData(), argv.data());
        ::_exit(127);
    }
    const QByteArray prompt = QStringLiteral("Пароль для").toUtf8();
    QByteArray shown;
    int answered = 0;
    int status = 0;
    bool ended = false;
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        pollfd p{terminal, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n > 0)
                shown.append(buffer, n);
            else if (ended)
                break;
        } else if (ended) {
            // Ended and silent for 50 ms: the last output has been read.
            break;
        }
        // Counted over the whole output, so a prompt split between two reads is still found.
        r.prompts = int(shown.count(prompt));
        termios t{};
        // Echo off shows that the program is ready to take a password. Until then the prompt stays
        // unanswered and is tried again on the next round, at most one answer a round.
        if (answered < r.prompts && ::tcgetattr(terminal, &t) == 0 && !(t.c_lflag & ECHO)) {
            const QByteArray line = answer + '\n';
            if (::write(terminal, line.constData(), std::size_t(line.size())) == line.size())
                ++answered;
        }
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
    }
    ::close(terminal);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        // A child ended by a signal or by the deadline leaves the exit code as it was.
        r.exitCode = WEXITSTATUS(status);
    }
    r.said = QString::fromUtf8(shown);
    return r;
}

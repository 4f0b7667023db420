#include "platform/Process.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

// A signal handler may do next to nothing: it writes the signal's number
// into a socket that the event loop watches.
int signalSocket[2] = {-1, -1};
void (*stopAtOnce)() = nullptr;

void onStopSignal(int signal)
{
    const int saved = errno;
    if (stopAtOnce)
        stopAtOnce();
    const char c = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalSocket[0], &c, 1);
    errno = saved;
}

} // namespace

bool watchStopRequests(QObject *context, void (*atOnce)(), std::function<void()> inLoop)
{
    if (signalSocket[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSocket) != 0)
        return false;
    stopAtOnce = atOnce;
    auto *notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, inLoop = std::move(inLoop)] {
        char c = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalSocket[1], &c, 1);
        notifier->setEnabled(false);
        inLoop();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return true;
}

void keepMemoryPrivate()
{
    // The hard limit as well, so that nothing the program runs raises it.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // Not dumpable: no core even where a crash reporter takes them through
    // a pipe, which the limit does not stop, and no ptrace or
    // /proc/<pid>/mem for other processes of the same user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void lowerThreadPriority()
{
    // On Linux a thread has a nice value of its own.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
}

} // namespace Platform

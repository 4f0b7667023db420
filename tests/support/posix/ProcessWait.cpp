/*
 * Takes a snapshot of the system call a process is blocked in, with its first argument, and
 * matches it against writing to standard output or polling.
 */
#include "support/ProcessWait.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/syscall.h>
#include <unistd.h>

namespace ProcessWait {

namespace {

struct Blocked {
    long call = -1;
    qulonglong firstArgument = 0;
};

// Nothing while the thread runs, or when the file is not there to read.
std::optional<Blocked> blockedIn(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    bool ok = false;
    Blocked b;
    // For a running thread the file holds a word, not a number, and -1 means blocked outside a
    // system call.
    b.call = fields.value(0).toLong(&ok);
    if (!ok || b.call < 0 || fields.size() < 2)
        return std::nullopt;
    // The field is hexadecimal with its 0x prefix, which base 16 accepts: "0x1" gives 1, standard
    // output.
    b.firstArgument = fields[1].toULongLong(&ok, 16);
    return b;
}

} // namespace

bool waitsToWriteStandardOutput(qint64 pid)
{
    const std::optional<Blocked> b = blockedIn(pid);
    return b && (b->call == SYS_write || b->call == SYS_writev) && b->firstArgument == qulonglong(STDOUT_FILENO);
}

bool waitsForEvents(qint64 pid)
{
    const std::optional<Blocked> b = blockedIn(pid);
#ifdef SYS_poll
    if (b && b->call == SYS_poll)
        return true;
#endif
    return b && b->call == SYS_ppoll;
}

} // namespace ProcessWait

#pragma once

#include <QTest>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <optional>
#include <sys/syscall.h>

// What a program started by a test is waiting for, read from outside as
// /proc/PID/syscall tells it of the program's main thread: the system call
// it is blocked in, with its first argument. A test waits for this state
// rather than for a while: a program holding on a full pipe, or idle in its
// event loop with its window or box up. The program keeps its memory from
// other processes (CoreDumps), so that file is open to the test run as root
// or with the right to trace it.
//
// A program idle in its event loop still wakes now and then (a timer, an X
// event): wait with QTest::qWaitFor, which ends at the first look that
// finds the state, not with QTRY_VERIFY, which looks again after finding it.
namespace ProcessWait {

struct Blocked {
    long call = -1;
    qulonglong firstArgument = 0;
};

// Nothing while the thread runs, or when the file is not there to read.
inline std::optional<Blocked> blockedIn(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    bool ok = false;
    Blocked b;
    b.call = fields.value(0).toLong(&ok);
    if (!ok || b.call < 0 || fields.size() < 2)
        return std::nullopt;
    b.firstArgument = fields[1].toULongLong(&ok, 16);
    return b;
}

// Whether the program waits to write to its file descriptor fd.
inline bool waitsToWrite(qint64 pid, int fd)
{
    const std::optional<Blocked> b = blockedIn(pid);
    return b && (b->call == SYS_write || b->call == SYS_writev) && b->firstArgument == qulonglong(fd);
}

// Waits, at most 30 s, until the program is held writing to its standard
// output (whoever reads it has stopped reading); false when it ended first
// or was not held by then.
template <class Program>
bool heldOnStandardOutput(Program &program)
{
    return QTest::qWaitFor([&] { return !program.isRunning() || waitsToWrite(program.pid(), STDOUT_FILENO); },
                           30000) &&
           program.isRunning();
}

// Whether the program waits in an event loop (or polls its standard input)
// for something to happen.
inline bool waitsForEvents(qint64 pid)
{
    const std::optional<Blocked> b = blockedIn(pid);
#ifdef SYS_poll
    if (b && b->call == SYS_poll)
        return true;
#endif
    return b && b->call == SYS_ppoll;
}

} // namespace ProcessWait

#pragma once

#include <QTest>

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

// Whether the program waits to write to its standard output.
bool waitsToWriteStandardOutput(qint64 pid);

// Waits, at most 30 s, until the program is held writing to its standard
// output (whoever reads it has stopped reading); false when it ended first
// or was not held by then.
template <class Program>
bool heldOnStandardOutput(Program &program)
{
    return QTest::qWaitFor([&] { return !program.isRunning() || waitsToWriteStandardOutput(program.pid()); },
                           30000) &&
           program.isRunning();
}

// Whether the program waits in an event loop (or polls its standard input)
// for something to happen.
bool waitsForEvents(qint64 pid);

} // namespace ProcessWait

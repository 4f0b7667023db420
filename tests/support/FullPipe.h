#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QTest>
#include <cstdint>
#include <functional>

// A pipe filled to the brim before a program gets it as its standard
// output: the program's first write there waits until the test reads. So a
// test holds a program at the moment it reports work already done, and
// can stop it there, on a slow machine as on a fast one.
class FullPipe {
public:
    FullPipe();
    ~FullPipe();
    FullPipe(const FullPipe &) = delete;
    FullPipe &operator=(const FullPipe &) = delete;

    bool isValid() const { return ends_[0] >= 0; }

    // For the child, before the program starts: the pipe as its standard
    // output, where it waits on every write as on a terminal.
    void becomeStandardOutput() const;

    // Everything in the pipe now, the filler left out.
    QByteArray read();

    // Reads as a terminal would, for as long as `running` says the program
    // runs (a minute at most).
    QByteArray readWhile(const std::function<bool()> &running)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        do {
            QTest::qWait(10);
            got += read();
        } while (running() && t.elapsed() < 60000);
        return got;
    }

private:
    std::intptr_t ends_[2] = {-1, -1}; // the system's descriptors: read, write
};

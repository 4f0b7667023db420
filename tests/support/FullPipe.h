#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

// A pipe filled to the brim before a program gets it as its standard
// output: the program's first write there waits until the test reads. So a
// test holds a program at the moment it reports work already done, and
// can stop it there, on a slow machine as on a fast one.
class FullPipe {
public:
    FullPipe()
    {
        if (::pipe2(fds_, O_NONBLOCK) != 0)
            return;
        const QByteArray filler(4096, '\0');
        while (::write(fds_[1], filler.constData(), std::size_t(filler.size())) > 0) {
        }
    }
    ~FullPipe()
    {
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    FullPipe(const FullPipe &) = delete;
    FullPipe &operator=(const FullPipe &) = delete;

    bool isValid() const { return fds_[0] >= 0; }

    // For the child, before the program starts: the pipe as its standard
    // output, where it waits on every write as on a terminal.
    void becomeStandardOutput() const
    {
        ::dup2(fds_[1], STDOUT_FILENO);
        ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) & ~O_NONBLOCK);
    }

    // Everything in the pipe now, the filler left out.
    QByteArray read()
    {
        QByteArray got;
        char buffer[65536];
        for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, n);
        got.replace('\0', QByteArray());
        return got;
    }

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
    int fds_[2] = {-1, -1};
};

/*
 * Fills a pipe so that a program given it as standard output blocks until read() drains it.
 */
#include "support/FullPipe.h"

#include <fcntl.h>
#include <unistd.h>

FullPipe::FullPipe()
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK) != 0)
        return;
    ends_[0] = fds[0];
    ends_[1] = fds[1];
    const QByteArray filler(4096, '\0');
    // The pipe is non-blocking, so a full one ends the loop with an error instead of hanging.
    while (::write(fds[1], filler.constData(), std::size_t(filler.size())) > 0) {
    }
}

FullPipe::~FullPipe()
{
    for (std::intptr_t fd : ends_)
        if (fd >= 0)
            ::close(int(fd));
}

void FullPipe::becomeStandardOutput() const
{
    ::dup2(int(ends_[1]), STDOUT_FILENO);
    ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) & ~O_NONBLOCK);
}

QByteArray FullPipe::read()
{
    QByteArray got;
    char buffer[65536];
    for (ssize_t n; (n = ::read(int(ends_[0]), buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    // The filler is zero bytes; zeros the writer sent are dropped too.
    got.replace('\0', QByteArray());
    return got;
}

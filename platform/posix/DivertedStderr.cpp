/*
 * Puts a memory file in place of descriptor 2, so that what any code writes there can be read
 * back, and restores the saved descriptor at the end. Both descriptors are set together or stay at
 * kNone, so a failed diversion reads as empty. stdio is flushed before each switch and each
 * reading, so that text lands on the side it was written for.
 */
#include "platform/DivertedStderr.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Platform {

DivertedStderr::DivertedStderr()
{
    std::fflush(stderr);
    const int kept = ::memfd_create("libmdb-notes", MFD_CLOEXEC);
    // The copy gets number 3 or higher, never that of a closed standard stream.
    const int saved = kept < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(kept, STDERR_FILENO) < 0) {
        if (kept >= 0)
            ::close(kept);
        if (saved >= 0)
            ::close(saved);
        return;
    }
    kept_ = kept;
    saved_ = saved;
}

DivertedStderr::~DivertedStderr()
{
    if (saved_ == kNone)
        return;
    std::fflush(stderr);
    ::dup2(int(saved_), STDERR_FILENO);
    ::close(int(saved_));
    ::close(int(kept_));
}

qint64 DivertedStderr::size() const
{
    if (kept_ == kNone)
        return 0;
    std::fflush(stderr);
    return qint64(::lseek(int(kept_), 0, SEEK_END));
}

QByteArray DivertedStderr::keptFrom(qint64 from) const
{
    QByteArray bytes;
    if (kept_ == kNone)
        return bytes;
    std::fflush(stderr);
    char buffer[4096];
    for (off_t at = off_t(from);;) {
        // pread leaves alone the offset shared with descriptor 2, where the next note goes.
        const ssize_t n = ::pread(int(kept_), buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        bytes.append(buffer, qsizetype(n));
        at += n;
    }
    return bytes;
}

void DivertedStderr::toTerminal(const QByteArray &line) const
{
    dprintf(saved_ != kNone ? int(saved_) : STDERR_FILENO, "%s\n", line.constData());
}

void DivertedStderr::toStandardError(const QByteArray &line)
{
    dprintf(STDERR_FILENO, "%s\n", line.constData());
}

} // namespace Platform

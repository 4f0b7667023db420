/*
 * Standard error is redirected at descriptor level into a file in memory, so what C libraries
 * print is caught too. The whole process shares one Taken under a mutex: the first scope
 * redirects, later ones only note where the kept text ends, and the last one out restores.
 */
#include "data/access/LibraryNotes.h"
#include "data/schema/DbError.h"

#include <QByteArray>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Taken {
    std::mutex lock;
    int scopes = 0;
    int saved = -1; // the real standard error while it is taken
    int kept = -1;  // where standard error goes meanwhile
};

Taken &taken()
{
    static Taken t;
    return t;
}

QByteArray keptSoFar(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
        // pread leaves the file offset alone. Descriptor 2 shares that offset after dup2, so
        // moving it would make later notes overwrite earlier ones.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        bytes.append(buffer, qsizetype(n));
        at += n;
    }
    return bytes;
}

} // namespace

LibraryNotes::LibraryNotes()
{
    Taken &t = taken();
    const std::lock_guard guard(t.lock);
    if (t.scopes++ > 0) {
        // If 200 bytes are kept already, this scope's text() begins at byte 200.
        start_ = long(::lseek(t.kept, 0, SEEK_END));
        return;
    }
    // Anything still buffered belongs to the terminal, so it goes out before the switch.
    std::fflush(stderr);
    t.kept = ::memfd_create("libmdb-notes", MFD_CLOEXEC);
    // The copy gets a number of 3 or above, never that of a standard stream.
    t.saved = t.kept < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (t.saved < 0 || ::dup2(t.kept, STDERR_FILENO) < 0) {
        // Nothing kept aside: the notes reach the terminal as before.
        if (t.kept >= 0)
            ::close(t.kept);
        if (t.saved >= 0)
            ::close(t.saved);
        t.kept = t.saved = -1;
    }
}

LibraryNotes::~LibraryNotes()
{
    Taken &t = taken();
    const std::lock_guard guard(t.lock);
    // saved is also negative when the redirection failed, and then there is nothing to restore.
    if (--t.scopes > 0 || t.saved < 0)
        return;
    std::fflush(stderr);
    ::dup2(t.saved, STDERR_FILENO);
    ::close(t.saved);
    ::close(t.kept);
    t.saved = t.kept = -1;
}

QString LibraryNotes::text() const
{
    Taken &t = taken();
    const std::lock_guard guard(t.lock);
    if (t.kept < 0)
        return {};
    std::fflush(stderr);
    return QString::fromLocal8Bit(keptSoFar(t.kept).mid(start_)).trimmed();
}

DbError LibraryNotes::withNotes(const DbError &failure) const
{
    const QString notes = text();
    if (notes.isEmpty())
        return failure;
    const QString details = failure.details().isEmpty() ? notes : failure.details() + u'\n' + notes;
    return DbError(failure.text(), details, failure.kind());
}

int LibraryNotes::terminal()
{
    Taken &t = taken();
    const std::lock_guard guard(t.lock);
    return t.saved >= 0 ? t.saved : STDERR_FILENO;
}

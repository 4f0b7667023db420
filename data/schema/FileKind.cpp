/*
 * Recognises an Access database by the fifteen signature bytes after the first four, checking the
 * path is a regular file before opening it.
 */
#include "data/schema/FileKind.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileKind {

bool looksLikeAccess(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Non-blocking, should the file have been swapped for a FIFO meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[19] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // A file shorter than nineteen bytes, or a failed read returning -1, counts as no Access
    // database.
    if (n != ssize_t(sizeof head))
        return false;
    const QByteArray signature(head + 4, 15);
    return signature == "Standard Jet DB" || signature == "Standard ACE DB";
}

} // namespace FileKind

/*
 * Answers questions about paths and makes, moves, removes and syncs files through POSIX calls,
 * with each path first turned into bytes by encodedName. Failures come back as a SystemError made
 * from errno, or as a plain false, empty or default value where the caller gets no reason. Moving
 * without replacing goes through three methods in turn, each of which refuses a taken name by
 * itself, so no separate check can be outrun by another program.
 */
#include "platform/Files.h"
#include "platform/NativePath.h"
#include "platform/posix/PosixError.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Files {

namespace {

// Reads errno when `rc` is not 0, so nothing that may change errno can come between the stat call
// and this one. On a failure the flags keep their false defaults and say nothing about the file.
Facts factsOf(int rc, const struct stat &st)
{
    Facts f;
    if (rc != 0) {
        f.kind = errno == ENOENT ? Kind::Missing : Kind::Unknown;
        return f;
    }
    f.kind = S_ISREG(st.st_mode) ? Kind::Regular
             : S_ISDIR(st.st_mode) ? Kind::Folder
             : S_ISLNK(st.st_mode) ? Kind::Link
                                   : Kind::Other;
    f.ownedByUser = st.st_uid == ::geteuid();
    f.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A file with mode 0640 sets this flag but not othersMayWrite; 0620 sets both.
    f.othersMayAccess = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
    f.modified = {qint64(st.st_mtim.tv_sec), qint32(st.st_mtim.tv_nsec)};
    return f;
}

// A copy of `from` made under the name `to` only where nothing has that
// name, then `from` removed.
SystemError copyWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return lastError();
    // O_EXCL makes the open fail on a taken name, even a dangling link. The copy gets mode 0600
    // and a new modification time, not those of `from`.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return fromErrno(error);
    }
    int error = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        // A write may take less than it was given: of 65536 bytes with 40000 taken, the next round
        // offers the 25536 left, from offset 40000. An interrupted write is tried again.
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t w = ::write(out, buffer + done, std::size_t(n - done));
            if (w < 0 && errno != EINTR)
                error = errno;
            else if (w > 0)
                done += w;
        }
        if (error != 0)
            break;
    }
    // The copy is synced before `from` is unlinked, so that a power cut cannot lose both.
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    ::close(out);
    ::close(in);
    // The copy is this program's own file: a failed one goes again.
    if (error != 0)
        ::unlink(to.constData());
    else
        ::unlink(from.constData());
    return fromErrno(error);
}

} // namespace

Facts about(const QString &path)
{
    struct stat st {};
    const int rc = ::lstat(encodedName(path).constData(), &st);
    return factsOf(rc, st);
}

Facts aboutTarget(const QString &path)
{
    struct stat st {};
    const int rc = ::stat(encodedName(path).constData(), &st);
    return factsOf(rc, st);
}

bool writable(const QString &path)
{
    return ::access(encodedName(path).constData(), W_OK) == 0;
}

bool exists(const QString &path)
{
    // A link that leads nowhere counts as absent here, while about() reports it as a Link.
    return ::access(encodedName(path).constData(), F_OK) == 0;
}

SystemError makeOwnFolder(const QString &path)
{
    const QByteArray name = encodedName(path);
    // The umask can only take bits away from 0700, so the folder is never open to others, even
    // before the chmod.
    if (::mkdir(name.constData(), 0700) != 0)
        return lastError();
    // Whatever the user's umask, as its mode says.
    ::chmod(name.constData(), 0700);
    return {};
}

SystemError makeOwnFile(const QString &path)
{
    const int fd = ::open(encodedName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return lastError();
    ::close(fd);
    return {};
}

// renameat2 where the file system knows RENAME_NOREPLACE, else a second
// name made (link() takes none that exists) and the first removed, else a
// copy made under a name nothing has.
SystemError placeWithoutReplacing(const QString &fromPath, const QString &toPath)
{
    const QByteArray from = encodedName(fromPath);
    const QByteArray to = encodedName(toPath);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return {};
    // Only these errors mean that the rename without replacing is not supported; any other, EEXIST
    // included, is the final answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return lastError();
    // For a moment the file has both names; a stop between the two calls leaves both, and loses
    // nothing.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return {};
    }
    if (errno == EEXIST)
        return lastError();
    // No hard links on this file system either.
    return copyWithoutReplacing(from, to);
}

SystemError placeReplacing(const QString &from, const QString &to)
{
    if (std::rename(encodedName(from).constData(), encodedName(to).constData()) != 0)
        return lastError();
    return {};
}

SystemError remove(const QString &path)
{
    if (::unlink(encodedName(path).constData()) != 0)
        return lastError();
    return {};
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(encodedName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

SystemError syncFile(const QString &path)
{
    const int fd = ::open(encodedName(path).constData(), O_RDONLY | O_CLOEXEC);
    // fsync writes out the file's data whichever descriptor wrote it, so one opened for reading
    // will do. errno is kept before close can change it.
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return fromErrno(error);
    }
    ::close(fd);
    return {};
}

void setModified(const QString &path, FileTime time)
{
    const timespec times[2] = {{0, UTIME_NOW}, {time_t(time.seconds), long(time.nanoseconds)}};
    ::utimensat(AT_FDCWD, encodedName(path).constData(), times, 0);
}

qsizetype nameLimit(const QString &folder)
{
    const long nameMax = ::pathconf(encodedName(folder).constData(), _PC_NAME_MAX);
    // pathconf gives -1 both on a failure and where there is no limit; 255 stands in for either.
    return nameMax > 0 ? qsizetype(nameMax) : 255;
}

qsizetype nameSize(const QString &name)
{
    // In a UTF-8 locale a Cyrillic letter takes two bytes, so a limit of 255 holds 127 of them.
    return encodedName(name).size();
}

QByteArray headOfRegular(const QString &path, qsizetype size)
{
    const QByteArray name = encodedName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // Non-blocking, should the file have been swapped for a FIFO meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray head(size, '\0');
    const ssize_t n = ::read(fd, head.data(), std::size_t(size));
    ::close(fd);
    head.truncate(n > 0 ? qsizetype(n) : 0);
    return head;
}

// The umask belongs to the whole process, so files made by other threads are affected too, and
// nested objects must go in reverse order to restore the first mask.
OwnerOnlyCreation::OwnerOnlyCreation() : before_(unsigned(::umask(077))) {}

OwnerOnlyCreation::~OwnerOnlyCreation()
{
    ::umask(mode_t(before_));
}

} // namespace Platform::Files

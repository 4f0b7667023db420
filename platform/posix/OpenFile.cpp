/*
 * Owns one descriptor together with the path it was opened by; a move hands both over, so one
 * object closes it. The two factories give back a default-constructed object when the system
 * refuses, and the operations on the descriptor turn errno into a SystemError. A caller can take
 * the lock first and then ask stillNamed whether the path still leads to the file it has locked.
 */
#include "platform/OpenFile.h"
#include "platform/NativePath.h"
#include "platform/posix/PosixError.h"

#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

OpenFile::~OpenFile()
{
    close();
}

OpenFile::OpenFile(OpenFile &&other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_))
{
}

OpenFile &OpenFile::operator=(OpenFile &&other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kClosed);
        path_ = std::move(other.path_);
    }
    return *this;
}

OpenFile OpenFile::makeUnique(const QString &stem, SystemError *error)
{
    // mkostemp writes its choice over the six X's in place, so the name is decoded only after the
    // call.
    QByteArray name = encodedName(stem) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        if (error)
            *error = lastError();
        return {};
    }
    return OpenFile(fd, decodedName(name));
}

OpenFile OpenFile::openExisting(const QString &path, What what)
{
    // O_NOFOLLOW fails on a symbolic link in the last part of the path; O_NONBLOCK keeps a FIFO
    // from holding up the open.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (what == What::Folder ? O_DIRECTORY : 0);
    const int fd = ::open(encodedName(path).constData(), flags);
    if (fd < 0)
        return {};
    return OpenFile(fd, path);
}

OpenFile::Lock OpenFile::tryLock()
{
    if (::flock(int(handle_), LOCK_EX | LOCK_NB) == 0)
        return Lock::Taken;
    return errno == EWOULDBLOCK ? Lock::HeldElsewhere : Lock::Unsupported;
}

bool OpenFile::stillNamed() const
{
    struct stat open {}, named {};
    return ::fstat(int(handle_), &open) == 0 && ::lstat(encodedName(path_).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

SystemError OpenFile::write(const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        // May write less than asked: after 4096 of 10000 bytes the next call writes 5904, 4096
        // further on.
        const ssize_t n = ::pwrite(int(handle_), data, std::size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        data += n;
        size -= n;
        offset += n;
    }
    return {};
}

SystemError OpenFile::truncate()
{
    if (::ftruncate(int(handle_), 0) != 0)
        return lastError();
    return {};
}

SystemError OpenFile::sync()
{
    if (::fsync(int(handle_)) != 0)
        return lastError();
    return {};
}

void OpenFile::close()
{
    if (handle_ != kClosed)
        ::close(int(std::exchange(handle_, kClosed)));
}

} // namespace Platform

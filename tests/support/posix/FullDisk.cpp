/*
 * Swaps SQLite's pwrite64 for one that fails with ENOSPC past a byte limit, from construction to
 * destruction; the limit is one variable for the whole process.
 */
#include "support/FullDisk.h"

#include <cerrno>
#include <sqlite3.h>

#include <unistd.h>

namespace {

off_t room = 0;

// SQLite's own pwrite64 on a disk that fills at `room`.
ssize_t writeWithin(int fd, const void *bytes, size_t count, off_t at)
{
    if (at + off_t(count) > room) {
        errno = ENOSPC;
        return -1;
    }
    return ::pwrite(fd, bytes, count, at);
}

} // namespace

FullDisk::FullDisk(qint64 bytes)
{
    room = off_t(bytes);
    vfs_ = sqlite3_vfs_find(nullptr);
    vfs_->xSetSystemCall(vfs_, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&writeWithin));
}

FullDisk::~FullDisk()
{
    // A null pointer makes SQLite restore its built-in call.
    vfs_->xSetSystemCall(vfs_, "pwrite64", nullptr);
}

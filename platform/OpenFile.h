#pragma once

#include "platform/SystemError.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace Platform {

// A file or folder open for as long as the object lives, and the advisory
// lock it may hold on it: a lock other programs see (flock on POSIX,
// LockFileEx on Windows), never met by SQLite's own locks on the file.
// Closing it lets the lock go.
class OpenFile {
public:
    enum class Lock {
        Taken,
        HeldElsewhere, // another open file holds it
        Unsupported,   // the file system has no such locks
    };
    enum class What { File, Folder };

    OpenFile() = default;
    ~OpenFile();
    OpenFile(OpenFile &&other) noexcept;
    OpenFile &operator=(OpenFile &&other) noexcept;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    // A new empty file, readable and writable by its owner only, whose name
    // is `stem` with six letters or digits added that no file has. Not open
    // when it cannot be made, `error` saying why.
    static OpenFile makeUnique(const QString &stem, SystemError *error);
    // An existing file or folder opened for reading, a link never
    // followed, without waiting on a FIFO; not open when that fails.
    static OpenFile openExisting(const QString &path, What what = What::File);

    bool isOpen() const { return handle_ != kClosed; }
    QString path() const { return path_; }

    // An exclusive lock, taken without waiting.
    Lock tryLock();
    // Whether path() still names this file: another program may have
    // removed it, and put another there, since it was opened.
    bool stillNamed() const;

    // The file's bytes written at an offset, cut back to nothing, made to
    // outlast a power cut.
    SystemError write(const char *data, qint64 size, qint64 offset);
    SystemError truncate();
    SystemError sync();

    void close();

private:
    static constexpr std::intptr_t kClosed = -1;
    OpenFile(std::intptr_t handle, const QString &path) : handle_(handle), path_(path) {}

    std::intptr_t handle_ = kClosed; // the system's descriptor or handle
    QString path_;
};

} // namespace Platform

#pragma once

#include "platform/SystemError.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <compare>

// The register's files as the system keeps them: what a path is and whose,
// files and folders made for the user's eyes only, a file given a name
// without ever replacing another, and a change made to outlast a power cut.
// Every path is a QString; none of these throws.
namespace Platform::Files {

enum class Kind {
    Missing,  // nothing has the name
    Regular,
    Folder,
    Link,     // a symbolic link (or a Windows junction), never followed
    Other,    // a FIFO, a device, a socket
    Unknown,  // the system would not say
};

// A file's modification time, to the system's precision.
struct FileTime {
    qint64 seconds = 0;
    qint32 nanoseconds = 0;
    auto operator<=>(const FileTime &) const = default;
};

struct Facts {
    Kind kind = Kind::Missing;
    bool ownedByUser = false;     // the user this program runs as owns it
    bool othersMayWrite = false;  // anybody else may write to it
    bool othersMayAccess = false; // anybody else may read, write or enter it
    FileTime modified;
};

// What the path itself is, a link taken as a link.
Facts about(const QString &path);
// What the path leads to, through links.
Facts aboutTarget(const QString &path);

// Whether this program may write into the file or folder (a folder's
// journal needs it), and whether anything is there, through links.
bool writable(const QString &path);
bool exists(const QString &path);

// A new folder that only its owner may read, enter or write into, whatever
// the user's defaults; Exists when one is there already.
SystemError makeOwnFolder(const QString &path);
// A new empty file that only its owner may read or write; Exists when a
// file has the name.
SystemError makeOwnFile(const QString &path);

// Gives `from` the name `to` unless something has that name (Exists then):
// never a rename that replaces a file which took the name meanwhile. Where
// the file system cannot rename so, a second name is made and the first
// removed, and failing that the file is copied under the name and removed.
SystemError placeWithoutReplacing(const QString &from, const QString &to);
// Gives `from` the name `to`, in place of whatever has it.
SystemError placeReplacing(const QString &from, const QString &to);
SystemError remove(const QString &path);

// The folder's list of names made to outlast a power cut, after a file in
// it was given its name; where the system cannot, nothing happens.
void syncFolder(const QString &folder);
// What was written to the file made to outlast a power cut.
SystemError syncFile(const QString &path);

// Sets the file's modification time (its access time becomes now).
void setModified(const QString &path, FileTime time);

// The longest name a file in the folder may have, and a name's length in
// the units that limit counts (bytes here, UTF-16 units on Windows).
qsizetype nameLimit(const QString &folder);
qsizetype nameSize(const QString &name);

// The first `size` bytes of a regular file, read without waiting on
// anything that is not one (fewer at its end); empty when it is not a
// regular file or cannot be read.
QByteArray headOfRegular(const QString &path, qsizetype size);

// While one lives, the files this process makes are readable and writable
// by their owner only, even by code (a PDF writer) that asks no such thing.
class OwnerOnlyCreation {
public:
    OwnerOnlyCreation();
    ~OwnerOnlyCreation();
    OwnerOnlyCreation(const OwnerOnlyCreation &) = delete;
    OwnerOnlyCreation &operator=(const OwnerOnlyCreation &) = delete;

private:
    unsigned before_ = 0;
};

} // namespace Platform::Files

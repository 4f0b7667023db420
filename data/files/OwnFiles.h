#pragma once

#include "platform/OpenFile.h"
#include "platform/SystemError.h"

#include <QString>

// Whether a folder or a file is the user's own: what the backups' folder
// and every copy in it must be. A register may lie in a folder others can
// write into (a shared disk, a school's common folder); had they made the
// backups' folder, or put a file in it named as a copy, the program would
// offer their file as the register's newest backup and bring its contents
// in. So the folder is used only when it is a real folder (not a link),
// the user's, and writable by nobody else; a copy only when it is a
// regular file, the user's, and neither readable nor writable by anybody
// else, as the program makes them.
namespace OwnFiles {

enum class Folder {
    Missing,          // not there: the program may make it
    Own,
    Link,             // a symbolic link, to wherever it leads
    NotFolder,
    OtherOwner,
    WritableByOthers,
};

Folder folder(const QString &path);
// Why backups are not kept in such a folder, said to the user; empty for
// a folder that is the user's own or missing.
QString why(Folder state);

// Makes the folder, writable and readable by its owner only; what failed,
// if anything (Exists for one that is there already).
Platform::SystemError makeFolder(const QString &path);

// A regular file (not a link), the user's, that nobody else may read or
// write.
bool ownFile(const QString &path);

// One copy at a time into a folder: two windows opened on one register at
// once make one backup, the second finding the first one's. Held while the
// object lives; a folder that cannot be held (not there, a file system
// without such locks) is not waited for.
class FolderHold {
public:
    // Waits while another program holds the folder, asking goOn between
    // tries; held() says whether the hold was taken.
    template <typename GoOn>
    FolderHold(const QString &folder, const GoOn &goOn) : FolderHold(folder)
    {
        while (waiting() && goOn())
            retry();
    }
    explicit FolderHold(const QString &folder);
    ~FolderHold();
    FolderHold(const FolderHold &) = delete;
    FolderHold &operator=(const FolderHold &) = delete;

    bool held() const { return held_; }

private:
    bool waiting() const { return file_.isOpen() && !held_; }
    void retry();

    Platform::OpenFile file_;
    bool held_ = false;
};

} // namespace OwnFiles

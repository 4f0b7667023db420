/*
 * Sorts what the platform tells of a path into a verdict on whose it is, and holds a folder by
 * locking its opened handle. The verdicts keep no state, so each is true of the moment of its call
 * only. A hold is an open file and a flag: open without the flag means another try is due, and the
 * waiting constructor loops on that.
 */
#include "data/files/OwnFiles.h"

#include "platform/Files.h"

#include <chrono>
#include <thread>

namespace OwnFiles {

Folder folder(const QString &path)
{
    const Platform::Files::Facts facts = Platform::Files::about(path);
    // The first match decides: another user's link gives Link, not OtherOwner.
    if (facts.kind == Platform::Files::Kind::Missing)
        return Folder::Missing;
    if (facts.kind == Platform::Files::Kind::Link)
        return Folder::Link;
    if (facts.kind != Platform::Files::Kind::Folder)
        return Folder::NotFolder;
    if (!facts.ownedByUser)
        return Folder::OtherOwner;
    if (facts.othersMayWrite)
        return Folder::WritableByOthers;
    return Folder::Own;
}

QString why(Folder state)
{
    switch (state) {
    case Folder::Missing:
    case Folder::Own:
        return {};
    case Folder::Link:
        return QStringLiteral("это ссылка на другую папку, а не папка");
    case Folder::NotFolder:
        return QStringLiteral("это не папка");
    case Folder::OtherOwner:
        return QStringLiteral("папка принадлежит другому пользователю");
    case Folder::WritableByOthers:
        return QStringLiteral("в папку могут записывать файлы другие пользователи");
    }
    return {};
}

Platform::SystemError makeFolder(const QString &path)
{
    return Platform::Files::makeOwnFolder(path);
}

bool ownFile(const QString &path)
{
    const Platform::Files::Facts facts = Platform::Files::about(path);
    // A missing path gives false too, its kind not being Regular.
    return facts.kind == Platform::Files::Kind::Regular && facts.ownedByUser && !facts.othersMayAccess;
}

FolderHold::FolderHold(const QString &folder)
{
    file_ = Platform::OpenFile::openExisting(folder, Platform::OpenFile::What::Folder);
    if (!file_.isOpen())
        return;
    // Tried once, without waiting; a result other than Taken or Unsupported leaves the file open
    // for retry().
    const Platform::OpenFile::Lock lock = file_.tryLock();
    if (lock == Platform::OpenFile::Lock::Taken) {
        held_ = true;
        return;
    }
    // No such locks here: nothing to wait for.
    if (lock == Platform::OpenFile::Lock::Unsupported)
        file_.close();
}

FolderHold::~FolderHold() = default;

void FolderHold::retry()
{
    // The pause keeps the loop from spinning: one second's wait is about 20 tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held_ = file_.tryLock() == Platform::OpenFile::Lock::Taken;
}

} // namespace OwnFiles

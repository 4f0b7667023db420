#include "data/files/OwnFiles.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OwnFiles {

Folder folder(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? Folder::Missing : Folder::NotFolder;
    if (S_ISLNK(st.st_mode))
        return Folder::Link;
    if (!S_ISDIR(st.st_mode))
        return Folder::NotFolder;
    if (st.st_uid != ::geteuid())
        return Folder::OtherOwner;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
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

int makeFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0)
        return errno;
    // Whatever the user's umask, as its mode says.
    ::chmod(name.constData(), 0700);
    return 0;
}

bool ownFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

FolderHold::FolderHold(const QString &folder)
{
    fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
    }
    // No such locks here: nothing to wait for.
    if (errno != EWOULDBLOCK) {
        ::close(fd_);
        fd_ = -1;
    }
}

FolderHold::~FolderHold()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void FolderHold::retry()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

} // namespace OwnFiles

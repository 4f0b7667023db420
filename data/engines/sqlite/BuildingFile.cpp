#include "data/engines/sqlite/BuildingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What SQLite may keep beside a database file.
const char *const kCompanions[] = {"-journal", "-wal", "-shm"};

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString folderOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether the name still leads to the file open as fd: a clean-up may have
// removed it between its creation and the lock.
bool stillNamed(int fd, const QByteArray &name)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(name.constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Removes what stands under the names; the names of those removed.
QStringList removeCompanions(const QByteArray &file, const QString &shownAs)
{
    QStringList removed;
    for (const char *suffix : kCompanions)
        if (::unlink((file + suffix).constData()) == 0)
            removed << shownAs + QLatin1String(suffix);
    return removed;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// A copy of `from` made under the name `to` only where nothing has that
// name, then `from` removed. Returns 0 or the error.
int copyNoReplace(const QByteArray &from, const QByteArray &to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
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
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    ::close(out);
    ::close(in);
    // The copy is this program's own file: a failed one goes again.
    if (error != 0)
        ::unlink(to.constData());
    else
        ::unlink(from.constData());
    return error;
}

// Gives `from` the name `to` unless something has that name: renameat2
// where the file system knows RENAME_NOREPLACE, else a second name made
// (link() takes none that exists) and the first removed, else a copy made
// under a name nothing has. Never rename(), which replaces a file that
// took the name meanwhile. Returns 0 or the error.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // No hard links on this file system either.
    return copyNoReplace(from, to);
}

} // namespace

DbError fileCreationFailure(const QString &folder, const QString &registerName, int error)
{
    const QString shownFolder = QDir::toNativeSeparators(folder);
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return DbError(QStringLiteral("Папка «%1» открыта только для чтения: создать в ней реестр «%2» нельзя")
                           .arg(shownFolder, registerName),
                       systemWords(error));
    case ENOSPC:
    case EDQUOT:
        return DbError(QStringLiteral("Недостаточно места на диске: создать реестр «%1» в папке «%2» нельзя")
                           .arg(registerName, shownFolder),
                       systemWords(error));
    case ENOENT:
    case ENOTDIR:
        return DbError(QStringLiteral("Папки «%1» нет: создать в ней реестр «%2» нельзя").arg(shownFolder, registerName),
                       systemWords(error));
    default:
        return DbError(QStringLiteral("Не удалось создать реестр «%1» в папке «%2»").arg(registerName, shownFolder),
                       systemWords(error));
    }
}

BuildingFile::BuildingFile(const QString &registerPath) : registerPath_(registerPath)
{
    const QFileInfo info(registerPath);
    const QByteArray pattern = native(info.dir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    for (int attempt = 0;; ++attempt) {
        QByteArray name = pattern;
        const int fd = ::mkostemp(name.data(), O_CLOEXEC); // mode 0600
        if (fd < 0) {
            const int error = errno;
            throw fileCreationFailure(info.absolutePath(), info.fileName(), error);
        }
        // A file system without flock builds unheld rather than not at all.
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!taken && stillNamed(fd, name)) {
            fd_ = fd;
            path_ = QFile::decodeName(name);
            return;
        }
        // A clean-up took the file before the lock: another name.
        ::close(fd);
        if (attempt == 20)
            throw DbError(QStringLiteral("Не удалось создать реестр «%1» в папке «%2»: созданный файл каждый раз "
                                         "удаляла другая программа")
                              .arg(info.fileName(), folderOf(registerPath)));
    }
}

BuildingFile::~BuildingFile()
{
    if (!placed_)
        removeAll();
    if (fd_ >= 0)
        ::close(fd_);
}

void BuildingFile::removeAll()
{
    // The companions first: while the file stands, its lock tells others
    // the companions are not theirs to take.
    const QByteArray name = native(path_);
    removeCompanions(name, {});
    ::unlink(name.constData());
}

namespace {

DbError writeFailure(int error, const QString &shownName)
{
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        return DbError(QStringLiteral("Недостаточно места на диске для записи в файл «%1»").arg(shownName),
                       systemWords(error));
    return DbError(QStringLiteral("Ошибка записи файла «%1»").arg(shownName), systemWords(error));
}

} // namespace

void BuildingFile::write(const char *data, qint64 size, qint64 offset, const QString &shownName)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, std::size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw writeFailure(errno, shownName);
        }
        data += n;
        size -= n;
        offset += n;
    }
}

void BuildingFile::truncate(const QString &shownName)
{
    if (::ftruncate(fd_, 0) != 0)
        throw writeFailure(errno, shownName);
}

void BuildingFile::sync(const QString &shownName)
{
    if (::fsync(fd_) != 0)
        throw writeFailure(errno, shownName);
}

void BuildingFile::place(const QString &whenTaken)
{
    placeAs(registerPath_, whenTaken);
}

void BuildingFile::placeAs(const QString &targetPath, const QString &whenTaken)
{
    const QFileInfo target(targetPath);
    const QByteArray from = native(path_);
    // A journal left beside it means a transaction not ended: such a file
    // is no register to give a name.
    for (const char *suffix : {"-journal", "-wal"})
        if (::access((from + suffix).constData(), F_OK) == 0)
            throw DbError(QStringLiteral("Новый реестр «%1» не дописан до конца и не сохранён").arg(target.fileName()));
    const int error = renameNoReplace(from, native(targetPath));
    if (error == EEXIST)
        throw DbError(whenTaken);
    if (error != 0)
        throw DbError(QStringLiteral("Не удалось дать новому реестру имя «%1» в папке «%2»")
                          .arg(target.fileName(), folderOf(targetPath)),
                      systemWords(error));
    placed_ = true;
    syncFolder(target.path());
}

void BuildingFile::replace(const QString &targetPath)
{
    const QFileInfo target(targetPath);
    if (std::rename(native(path_).constData(), native(targetPath).constData()) != 0)
        throw DbError(QStringLiteral("Не удалось заменить файл «%1»").arg(target.fileName()), systemWords(errno));
    placed_ = true;
    syncFolder(target.path());
}

int BuildingFile::hold(const QString &path)
{
    const QByteArray name = native(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (taken || !stillNamed(fd, name)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QStringList BuildingFile::removeLeftovers(const QString &registerPath)
{
    const QFileInfo info(registerPath);
    static const QString companions = QStringLiteral("(-journal|-wal|-shm)?");
    return removeLeftovers(info.dir(),
                           QRegularExpression(QStringLiteral("^\\.%1\\.[A-Za-z0-9]{6}%2$")
                                                  .arg(QRegularExpression::escape(info.fileName()), companions)));
}

QStringList BuildingFile::removeLeftovers(const QDir &folder, const QRegularExpression &pattern)
{
    std::set<QString> stems;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (m.hasMatch())
            stems.insert(name.left(name.size() - m.capturedLength(1)));
    }
    QStringList removed;
    for (const QString &stem : stems) {
        const QByteArray file = native(folder.filePath(stem));
        struct stat st {};
        if (::lstat(file.constData(), &st) != 0) {
            // Companions without their file: a run was killed while it
            // removed its files.
            if (errno == ENOENT)
                removed << removeCompanions(file, stem);
            continue;
        }
        // Another user's file is never this program's leftover.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Held: a running program is building it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, file)) {
            removed << removeCompanions(file, stem);
            if (::unlink(file.constData()) == 0)
                removed << stem;
        }
        ::close(fd);
    }
    if (!removed.isEmpty())
        syncFolder(folder.path());
    return removed;
}

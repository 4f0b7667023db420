#include "data/files/Backups.h"
#include "data/files/BackupKeeping.h"
#include "data/engines/sqlite/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/engines/sqlite/SqliteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Backups {

namespace {

const QString kNameTaken = QStringLiteral("name taken");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH-mm"));
}

QRegularExpression namePattern(const QFileInfo &reg)
{
    return QRegularExpression(QStringLiteral("^%1 (\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d)(?:-(\\d\\d))?(?:-(\\d+))?%2$")
                                  .arg(QRegularExpression::escape(reg.completeBaseName()),
                                       QRegularExpression::escape(reg.suffix().isEmpty() ? QString()
                                                                                          : u'.' + reg.suffix())));
}

QString nameFor(const QFileInfo &reg, const QString &when)
{
    return QStringLiteral("%1 %2%3").arg(reg.completeBaseName(), when,
                                         reg.suffix().isEmpty() ? QString() : u'.' + reg.suffix());
}

// The modification time of what the register's content lies in: the file,
// and its write-ahead log where there is one.
timespec contentTime(const QString &registerPath)
{
    timespec newest{};
    for (const QString &file : {registerPath, registerPath + QStringLiteral("-wal")}) {
        struct stat st {};
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            continue;
        if (st.st_mtim.tv_sec > newest.tv_sec ||
            (st.st_mtim.tv_sec == newest.tv_sec && st.st_mtim.tv_nsec > newest.tv_nsec))
            newest = st.st_mtim;
    }
    return newest;
}

QString notMadeOf(const QString &registerName)
{
    return QStringLiteral("Резервная копия реестра «%1» не сделана").arg(registerName);
}

// Makes the folder, readable by its owner only, when it is not there;
// `notMade` begins the message of a failure.
void makeFolder(const QString &folder, const QString &notMade)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST)
        return;
    const int error = errno;
    const QString why = error == ENOSPC || error == EDQUOT ? QStringLiteral("на диске недостаточно места")
                                                           : QStringLiteral("папку нельзя создать");
    throw DbError(QStringLiteral("%1: %2 («%3»)").arg(notMade, why, shown(folder)),
                  QString::fromLocal8Bit(std::strerror(error)));
}

// The copy itself: register → hidden file → checked → named. `contentAt`,
// when given, becomes the copy's modification time.
void build(const QString &registerPath, const QString &target, const QString &whenTaken,
           const OnlineCopy::GoOn &goOn, const timespec *contentAt)
{
    const QString registerName = QFileInfo(registerPath).fileName();
    const QString targetName = QFileInfo(target).fileName();
    BuildingFile building(target);
    {
        const SqliteFile from(registerPath, SqliteFile::Mode::ReadOnly, registerName);
        const SqliteFile to(building.path(), SqliteFile::Mode::ReadWrite, targetName);
        // A copy stopped midway is removed whole, never rolled back: it
        // needs no journal.
        sqlite3_exec(to.handle(), "pragma journal_mode = off", nullptr, nullptr, nullptr);
        OnlineCopy::run(from, to, goOn);
        const QString problem = to.quickCheck(SqliteFile::Depth::StructureOnly);
        if (!problem.isEmpty())
            throw DbError(QStringLiteral("Копия реестра «%1» не прошла проверку").arg(registerName), problem);
    }
    if (goOn && !goOn())
        throw DbError(OnlineCopy::kStopped);
    if (contentAt) {
        const timespec times[2] = {{0, UTIME_NOW}, *contentAt};
        ::utimensat(AT_FDCWD, QFile::encodeName(building.path()).constData(), times, 0);
    }
    building.place(whenTaken);
}

} // namespace

QString folderOf(const QString &registerPath)
{
    return QFileInfo(registerPath).absoluteDir().filePath(kFolderName);
}

std::vector<Entry> list(const QString &registerPath)
{
    const QFileInfo reg(registerPath);
    const QRegularExpression pattern = namePattern(reg);
    std::vector<Entry> out;
    const QDir folder(folderOf(registerPath));
    for (const QFileInfo &f : folder.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        const QRegularExpressionMatch m = pattern.match(f.fileName());
        if (!m.hasMatch())
            continue;
        QDateTime made = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH-mm"));
        if (!made.isValid())
            continue;
        made = made.addSecs(m.captured(2).toInt());
        out.push_back({f.absoluteFilePath(), made, m.captured(3).toInt(), f.size()});
    }
    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) {
        return a.made != b.made ? a.made > b.made : a.sameMinute > b.sameMinute;
    });
    return out;
}

bool changedSince(const QString &registerPath, const Entry &backup)
{
    struct stat st {};
    if (::stat(QFile::encodeName(backup.path).constData(), &st) != 0)
        return true;
    const timespec content = contentTime(registerPath);
    return content.tv_sec != st.st_mtim.tv_sec || content.tv_nsec != st.st_mtim.tv_nsec;
}

QString make(const QString &registerPath, const QDateTime &now, const OnlineCopy::GoOn &goOn)
{
    // Read before the copy: a change made while it runs is newer, and the
    // next start copies the register again.
    timespec contentAt{};
    bool contentRead = false;
    return makeBy(registerPath, notMadeOf(QFileInfo(registerPath).fileName()), now,
                  [&](const QString &target, const QString &whenTaken) {
                      if (!contentRead)
                          contentAt = contentTime(registerPath);
                      contentRead = true;
                      build(registerPath, target, whenTaken, goOn, &contentAt);
                  });
}

QString makeBy(const QString &namedAs, const QString &notMade, const QDateTime &now, const Write &write)
{
    const QFileInfo reg(namedAs);
    const QString folder = folderOf(namedAs);
    makeFolder(folder, notMade);
    removeLeftovers(namedAs);
    const QStringList names = {stamp(now), stamp(now) + now.toString(QStringLiteral("-ss"))};
    for (int attempt = 0;; ++attempt) {
        const QString when = attempt < names.size() ? names[attempt]
                                                    : names.last() + QStringLiteral("-%1").arg(attempt);
        const QString target = QDir(folder).filePath(nameFor(reg, when));
        const QFileInfo taken(target);
        if (taken.exists() || taken.isSymLink())
            continue;
        try {
            write(target, kNameTaken);
            return target;
        } catch (const DbError &e) {
            // Another program's backup took the name meanwhile.
            if (e.text() == kNameTaken && attempt < 20)
                continue;
            if (e.text() == OnlineCopy::kStopped)
                throw;
            if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
                throw DbError(QStringLiteral("%1: папка «%2» открыта только для чтения").arg(notMade, shown(folder)),
                              e.details(), e.kind());
            throw DbError(QStringLiteral("%1 в папке «%2»: %3").arg(notMade, shown(folder), e.text()), e.details(),
                          e.kind());
        }
    }
}

QString makeIfChanged(const QString &registerPath, const QDateTime &now, const OnlineCopy::GoOn &goOn)
{
    const std::vector<Entry> kept = list(registerPath);
    if (!kept.empty() && !changedSince(registerPath, kept.front()))
        return {};
    return make(registerPath, now, goOn);
}

void copyTo(const QString &registerPath, const QString &target, const QString &whenTaken,
            const OnlineCopy::GoOn &goOn)
{
    build(registerPath, target, whenTaken, goOn, nullptr);
}

QStringList prune(const QString &registerPath, const QDateTime &now)
{
    const std::vector<Entry> all = list(registerPath);
    std::vector<QDateTime> made;
    for (const Entry &e : all)
        made.push_back(e.made);
    const std::vector<bool> keep = BackupKeeping::kept(made, now);
    QStringList removed;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!keep[i] && QFile::remove(all[i].path))
            removed << QFileInfo(all[i].path).fileName();
    return removed;
}

QStringList removeLeftovers(const QString &registerPath)
{
    return BuildingFile::removeLeftoversIn(folderOf(registerPath));
}

QString keepDamaged(const QString &registerPath, const QDateTime &now)
{
    const QFileInfo reg(registerPath);
    const QString folder = folderOf(registerPath);
    makeFolder(folder, notMadeOf(reg.fileName()));
    for (int attempt = 1;; ++attempt) {
        QString when = stamp(now) + QStringLiteral(" повреждён");
        if (attempt > 1)
            when += QStringLiteral(" %1").arg(attempt);
        const QString target = QDir(folder).filePath(nameFor(reg, when));
        if (QFileInfo::exists(target) && attempt < 100)
            continue;
        if (!QFile::copy(registerPath, target))
            throw DbError(QStringLiteral("Копия повреждённого реестра «%1» не сохранена в папке «%2»")
                              .arg(reg.fileName(), shown(folder)));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }
}

} // namespace Backups

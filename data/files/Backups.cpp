/*
 * Turns a register into a dated copy in the folder beside it, and finds such copies again later.
 * No index of them is kept: nameFor writes the date into the file name, namePattern reads it back
 * for list, and the register's modification time, put on the copy, is what changedSince compares.
 * Copy does the copying and checking in its constructor and the naming in place; make and
 * makeIfChanged go through it, while makeBy, copyTo and keepDamaged take paths of their own. The
 * formats in stamp, nameFor and both patterns must change together, or existing backups drop out
 * of list and prune.
 */
#include "data/files/Backups.h"
#include "data/files/BackupKeeping.h"
#include "data/files/OwnFiles.h"
#include "data/schema/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace Backups {

namespace {

// Handed to placeAs and to `write` as the text of the error for a name already taken; comparing
// e.text() with it tells that case, which is tried again, from other failures.
const QString kNameTaken = QStringLiteral("name taken");
// Follows the minutes directly, where namePattern allows only digits after a hyphen or the suffix,
// so list does not take such a copy for a backup.
const QString kDamaged = QStringLiteral(" повреждён");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Minutes only, and hyphens for the colons a Windows file name cannot hold; list parses the same
// format back.
QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH-mm"));
}

// The dot belongs to the suffix, so a register named without one gets no trailing dot: «a.b.mdb»
// is split into «a.b» and «.mdb».
QString suffixOf(const QFileInfo &reg)
{
    return reg.suffix().isEmpty() ? QString() : u'.' + reg.suffix();
}

// The names of the register's backups; the stamp the first group, the
// seconds and the count of a second copy within one second the others.
QRegularExpression namePattern(const QFileInfo &reg)
{
    // «База 2026-12-21 09-30-15-2.mdb» gives «2026-12-21 09-30», «15» and «2». The register's name
    // is escaped, since a dot or bracket in it would otherwise act as pattern syntax and match
    // other registers' files.
    return QRegularExpression(QStringLiteral("^%1 (\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d)(?:-(\\d\\d))?(?:-(\\d+))?%2$")
                                  .arg(QRegularExpression::escape(reg.completeBaseName()),
                                       QRegularExpression::escape(suffixOf(reg))));
}

// The hidden names the program builds the register's backups and kept
// damaged copies under (BuildingFile), with SQLite's companions.
QRegularExpression buildingPattern(const QFileInfo &reg)
{
    // The damaged mark and its number are optional here, so that what keepDamaged left half built
    // is found as well as an unfinished backup. The six characters at the end are required, which
    // keeps finished copies out.
    return QRegularExpression(
        QStringLiteral("^\\.%1 \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d(?:-\\d\\d)?(?:-\\d+)?(?:%2(?: \\d+)?)?%3\\.[A-Za-z0-9]{6}"
                       "(-journal|-wal|-shm)?$")
            .arg(QRegularExpression::escape(reg.completeBaseName()), QRegularExpression::escape(kDamaged),
                 QRegularExpression::escape(suffixOf(reg))));
}

QString nameFor(const QFileInfo &reg, const QString &when)
{
    return QStringLiteral("%1 %2%3").arg(reg.completeBaseName(), when, suffixOf(reg));
}

// The modification time of what the register's content lies in: the file,
// and its write-ahead log where there is one.
Platform::Files::FileTime contentTime(const QString &registerPath)
{
    // In write-ahead mode a commit may touch only the log and leave the main file's time as it
    // was, so the later of the two times counts.
    Platform::Files::FileTime newest;
    for (const QString &file : {registerPath, registerPath + QStringLiteral("-wal")}) {
        const Platform::Files::Facts facts = Platform::Files::aboutTarget(file);
        if (facts.kind == Platform::Files::Kind::Missing || facts.kind == Platform::Files::Kind::Unknown)
            continue;
        newest = std::max(newest, facts.modified);
    }
    return newest;
}

QString notMadeOf(const QString &registerName)
{
    return QStringLiteral("Резервная копия реестра «%1» не сделана").arg(registerName);
}

QString notMade(const QString &registerName, const QString &why)
{
    return QStringLiteral("%1: %2").arg(notMadeOf(registerName), why);
}

// The folder as backups may be kept in it: made when missing, refused when
// it is not the user's own; `notMade` begins the message of a failure.
void ensureFolder(const QString &folder, const QString &notMade)
{
    // Asked before anything is made, so that an unsuitable folder is refused with its reason. A
    // folder not there yet gives no reason and goes on to makeFolder.
    const QString why = OwnFiles::why(OwnFiles::folder(folder));
    if (!why.isEmpty())
        throw DbError(QStringLiteral("%1: папка «%2» не подходит для резервных копий: %3").arg(notMade, shown(folder), why));
    const Platform::SystemError error = OwnFiles::makeFolder(folder);
    // Exists is no failure when another process made the folder after the look above, but it is
    // looked at again, since what appeared may not be the user's own.
    if (!error.failed() ||
        (error.is(Platform::SystemError::Kind::Exists) && OwnFiles::folder(folder) == OwnFiles::Folder::Own))
        return;
    const QString cannot = error.is(Platform::SystemError::Kind::NoSpace) ? QStringLiteral("на диске недостаточно места")
                                                                          : QStringLiteral("папку нельзя создать");
    throw DbError(QStringLiteral("%1: %2 («%3»)").arg(notMade, cannot, shown(folder)), error.words);
}

void ensureFolderOf(const QString &registerPath)
{
    ensureFolder(folderOf(registerPath), notMadeOf(QFileInfo(registerPath).fileName()));
}

// Names a copy that holds a damaged register as the damaged register's.
QString placeAsDamaged(BuildingFile &building, const QFileInfo &reg, const QDateTime &now)
{
    const QString folder = folderOf(reg.filePath());
    // The first name has no number, the next ones end in « 2», « 3» and so on; the hundredth name
    // taken lets the error out.
    for (int attempt = 1;; ++attempt) {
        QString when = stamp(now) + kDamaged;
        if (attempt > 1)
            when += QStringLiteral(" %1").arg(attempt);
        const QString target = QDir(folder).filePath(nameFor(reg, when));
        try {
            building.placeAs(target, kNameTaken);
            return target;
        } catch (const DbError &e) {
            if (e.text() != kNameTaken || attempt == 100)
                throw;
        }
    }
}

// Names the file a copy of the register under the first of the names of
// `now` that nothing has.
QString placeAsBackup(BuildingFile &building, const QFileInfo &reg, const QDateTime &now)
{
    const QString folder = folderOf(reg.filePath());
    // For a copy made at 09:30:15 the names tried are «09-30», «09-30-15», «09-30-15-2»,
    // «09-30-15-3»: the counter starts at 2 because attempt is 2 once both names are used up.
    const QStringList names = {stamp(now), stamp(now) + now.toString(QStringLiteral("-ss"))};
    for (int attempt = 0;; ++attempt) {
        const QString when = attempt < names.size() ? names[attempt] : names.last() + QStringLiteral("-%1").arg(attempt);
        const QString target = QDir(folder).filePath(nameFor(reg, when));
        const QFileInfo taken(target);
        // exists() follows links and is false for a link to nothing, so the link itself is asked
        // about too.
        if (taken.exists() || taken.isSymLink())
            continue;
        try {
            building.placeAs(target, kNameTaken);
            return target;
        } catch (const DbError &e) {
            // Another program's backup took the name meanwhile.
            if (e.text() != kNameTaken || attempt >= 20)
                throw;
        }
    }
}

// Why a copy could not be made in the folder, from the failure.
DbError copyFailure(const QFileInfo &reg, const DbError &e)
{
    const QString folder = folderOf(reg.filePath());
    // Passed on unchanged, because callers recognise a stop by this very text.
    if (e.text() == OnlineCopy::kStopped)
        return e;
    // Looked at only after the failure: a read-only folder explains it better than the engine's
    // own words, which stay in the details.
    if (!Platform::Files::writable(folder))
        return DbError(notMade(reg.fileName(), QStringLiteral("папка «%1» открыта только для чтения").arg(shown(folder))),
                       e.details());
    return DbError(QStringLiteral("Резервная копия реестра «%1» не сделана в папке «%2»: %3")
                       .arg(reg.fileName(), shown(folder), e.text()),
                   e.details());
}

} // namespace

QString folderOf(const QString &registerPath)
{
    return QFileInfo(registerPath).dir().filePath(kFolderName);
}

void prepareFolder(const QString &registerPath)
{
    ensureFolderOf(registerPath);
}

QString folderFault(const QString &registerPath)
{
    const QString folder = folderOf(registerPath);
    const QString why = OwnFiles::why(OwnFiles::folder(folder));
    if (why.isEmpty())
        return {};
    return QStringLiteral("папка «%1» не подходит для резервных копий: %2").arg(shown(folder), why);
}

std::vector<Entry> list(const QString &registerPath, const QDateTime &now)
{
    const QString folder = folderOf(registerPath);
    if (OwnFiles::folder(folder) != OwnFiles::Folder::Own)
        return {};
    const QRegularExpression pattern = namePattern(QFileInfo(registerPath));
    std::vector<Entry> out;
    const QDir dir(folder);
    for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        const QRegularExpressionMatch m = pattern.match(f.fileName());
        // The name alone proves nothing, as anybody may name a file so; ownFile decides whether it
        // counts.
        if (!m.hasMatch() || !OwnFiles::ownFile(dir.filePath(f.fileName())))
            continue;
        QDateTime made = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH-mm"));
        // The pattern checks digits, not dates: «2026-13-45 09-30» matches it and is dropped here.
        if (!made.isValid())
            continue;
        // Without seconds in the name the group is empty and adds 0. A copy named by the minute
        // alone therefore sorts as the oldest of its minute, which it is, since that name is given
        // first.
        made = made.addSecs(m.captured(2).toInt());
        // A copy dated later than now was made with a clock set wrong, or
        // by somebody else: it would stand first for as long as its date is
        // to come.
        if (made > now)
            continue;
        out.push_back({dir.filePath(f.fileName()), made, m.captured(3).toInt(), f.size()});
    }
    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) {
        // The count settles equal seconds: «09-30-15-3» comes before «09-30-15-2», and both before
        // «09-30-15», whose count is 0.
        return a.made != b.made ? a.made > b.made : a.sameMinute > b.sameMinute;
    });
    return out;
}

bool changedSince(const QString &registerPath, const Entry &backup)
{
    const Platform::Files::Facts facts = Platform::Files::aboutTarget(backup.path);
    if (facts.kind == Platform::Files::Kind::Missing || facts.kind == Platform::Files::Kind::Unknown)
        return true;
    // Any difference counts, not only a later time: a register replaced by an older file has
    // changed too. This holds only for backups whose time was set from the register, as place
    // does.
    return contentTime(registerPath) != facts.modified;
}

Copy::Copy(const QString &registerPath, const QDateTime &now, const OnlineCopy::GoOn &goOn, bool background)
    : registerPath_(registerPath), now_(now)
{
    const QFileInfo reg(registerPath);
    const QString folder = folderOf(registerPath);
    // Must be asked before prepareFolder, which makes the folder; afterwards it could not be told
    // whether the folder was there already.
    madeFolder_ = OwnFiles::folder(folder) == OwnFiles::Folder::Missing;
    // Outside the try, as its error already names the folder and needs no wrapping by copyFailure.
    prepareFolder(registerPath);
    try {
        removeLeftovers(registerPath);
        // Read before the copy: a change made while it runs is newer, and
        // the next start copies the register again.
        const Platform::Files::FileTime contentAt = contentTime(registerPath);
        contentSeconds_ = contentAt.seconds;
        contentNanoseconds_ = contentAt.nanoseconds;
        building_ = std::make_unique<BuildingFile>(QDir(folder).filePath(nameFor(reg, stamp(now))));
        {
            // The inner block closes the register before the check, which reads only the copy and
            // may take long.
            const SqliteFile from(registerPath, SqliteFile::Mode::ReadOnly, reg.fileName());
            OnlineCopy::intoNewFile(from, *building_, reg.fileName(), goOn);
        }
        check_ = RegisterCheck::copy(building_->path(), reg.fileName(), background, goOn);
        // A stop asked for during the check ends as a stop, whatever the report says. goOn may be
        // empty, and calling an empty std::function would throw.
        if (goOn && !goOn())
            throw DbError(OnlineCopy::kStopped);
    } catch (const DbError &e) {
        // The destructor does not run when a constructor throws, so the clearing up is done here
        // as well. The hidden file goes first, because rmdir removes only an empty folder; for the
        // same reason it cannot take other files along.
        building_.reset();
        if (madeFolder_)
            QDir().rmdir(folder);
        throw copyFailure(reg, e);
    }
}

Copy::~Copy()
{
    // Still false when place was not called, threw, or found damage beyond the indexes; the hidden
    // copy is dropped in each case.
    if (placed_)
        return;
    building_.reset();
    if (madeFolder_)
        QDir().rmdir(folderOf(registerPath_));
}

Made Copy::place()
{
    const QFileInfo reg(registerPath_);
    Made made;
    made.check = check_;
    if (!check_.whole()) {
        if (check_.indexesOnly)
            made.path = placeAsDamaged(*building_, reg, now_);
        // With damage beyond the indexes the path stays empty and the destructor drops the copy;
        // the report still reaches the caller.
        placed_ = !made.path.isEmpty();
        return made;
    }
    // Set while the file is still hidden, so that no named backup shows the time of copying, which
    // changedSince would take for a change.
    Platform::Files::setModified(building_->path(), {contentSeconds_, qint32(contentNanoseconds_)});
    made.path = placeAsBackup(*building_, reg, now_);
    placed_ = true;
    return made;
}

Made make(const QString &registerPath, const QDateTime &now, const OnlineCopy::GoOn &goOn, bool background)
{
    return Copy(registerPath, now, goOn, background).place();
}

QString makeBy(const QString &namedAs, const QString &notMade, const QDateTime &now, const Write &write)
{
    const QFileInfo reg(namedAs);
    const QString folder = folderOf(namedAs);
    ensureFolder(folder, notMade);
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
            // `write` creates the file under its final name itself; the look above only saves a
            // useless attempt, and a name taken since then comes back as kNameTaken.
            write(target, kNameTaken);
            return target;
        } catch (const DbError &e) {
            // Another program's backup took the name meanwhile.
            if (e.text() == kNameTaken && attempt < 20)
                continue;
            if (e.text() == OnlineCopy::kStopped)
                throw;
            if (!Platform::Files::writable(folder))
                throw DbError(QStringLiteral("%1: папка «%2» открыта только для чтения").arg(notMade, shown(folder)),
                              e.details(), e.kind());
            throw DbError(QStringLiteral("%1 в папке «%2»: %3").arg(notMade, shown(folder), e.text()), e.details(),
                          e.kind());
        }
    }
}

Made makeIfChanged(const QString &registerPath, const QDateTime &now, const OnlineCopy::GoOn &goOn, bool background)
{
    const std::vector<Entry> kept = list(registerPath, now);
    // Only the newest backup is compared. When it still matches, the returned path is empty and
    // intact() is false though nothing failed, so callers must look at the path.
    if (!kept.empty() && !changedSince(registerPath, kept.front())) {
        Made held;
        held.check.pupils = 0;
        return held;
    }
    return make(registerPath, now, goOn, background);
}

void copyTo(const QString &registerPath, const QString &target, const QString &whenTaken, const OnlineCopy::GoOn &goOn)
{
    const QFileInfo reg(registerPath);
    BuildingFile building(target);
    {
        const SqliteFile from(registerPath, SqliteFile::Mode::ReadOnly, reg.fileName());
        OnlineCopy::intoNewFile(from, building, QFileInfo(target).fileName(), goOn);
    }
    const RegisterCheck::Report check = RegisterCheck::copy(building.path(), reg.fileName(), false, goOn);
    // Tested before the report, so that a stopped check is not told to the user as damage.
    if (goOn && !goOn())
        throw DbError(OnlineCopy::kStopped);
    // Stricter than Copy::place: damage to the indexes alone refuses the copy too, and nothing is
    // kept.
    if (!check.whole())
        throw DbError(QStringLiteral("реестр «%1» повреждён, а копия повреждённого реестра — не резервная копия. %2")
                          .arg(reg.fileName(), check.problem),
                      check.details);
    // One attempt at the one name the caller chose; no other name is tried.
    building.place(whenTaken);
}

QStringList prune(const QString &registerPath, const QDateTime &now)
{
    const std::vector<Entry> all = list(registerPath, now);
    std::vector<QDateTime> made;
    for (const Entry &e : all)
        made.push_back(e.made);
    // One flag for each entry, in the order of `all`, so neither vector may be sorted or filtered
    // between here and the loop.
    const std::vector<bool> keep = BackupKeeping::kept(made, now);
    QStringList removed;
    // A file that cannot be removed is left out of the result and stays for the next prune.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!keep[i] && QFile::remove(all[i].path))
            removed << QFileInfo(all[i].path).fileName();
    return removed;
}

QStringList removeLeftovers(const QString &registerPath)
{
    const QString folder = folderOf(registerPath);
    if (OwnFiles::folder(folder) != OwnFiles::Folder::Own)
        return {};
    return BuildingFile::removeLeftovers(QDir(folder), buildingPattern(QFileInfo(registerPath)));
}

QString keepDamaged(const QString &registerPath, const QDateTime &now)
{
    const QFileInfo reg(registerPath);
    prepareFolder(registerPath);
    try {
        BuildingFile building(QDir(folderOf(registerPath)).filePath(nameFor(reg, stamp(now) + kDamaged)));
        {
            const SqliteFile from(registerPath, SqliteFile::Mode::ReadOnly, reg.fileName());
            // No RegisterCheck follows, unlike in the other copies: the register is known to be
            // damaged, and its bytes are wanted regardless.
            OnlineCopy::asItLies(from, building, reg.fileName());
        }
        return placeAsDamaged(building, reg, now);
    } catch (const DbError &e) {
        throw DbError(QStringLiteral("Копия повреждённого реестра «%1» не сохранена в папке «%2»")
                          .arg(reg.fileName(), shown(folderOf(registerPath))),
                      e.text());
    }
}

} // namespace Backups

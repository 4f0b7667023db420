/*
 * Builds a new register in a hidden, locked file beside its final path and gives it the real name
 * only when it is finished. The constructor makes and locks the file, the caller writes and syncs
 * it, and place, placeAs or replace renames it and sets placed_. Until then the destructor deletes
 * the file and its companions. The lock also speaks to other runs: removeLeftovers deletes only
 * files it can lock itself, so a build under way is left alone.
 */
#include "data/schema/BuildingFile.h"

#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <set>
#include <utility>

namespace Files = Platform::Files;
using Platform::OpenFile;
using Platform::SystemError;

namespace {

// What SQLite may keep beside a database file.
const char *const kCompanions[] = {"-journal", "-wal", "-shm"};

QString folderOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

// Removes what stands under the names; the names of those removed.
QStringList removeCompanions(const QString &file, const QString &shownAs)
{
    // A companion whose removal fails is passed over and simply not listed; the other suffixes are
    // still tried.
    QStringList removed;
    for (const char *suffix : kCompanions)
        if (!Files::remove(file + QLatin1String(suffix)).failed())
            removed << shownAs + QLatin1String(suffix);
    return removed;
}

} // namespace

// Both names go into one arg() call, which fills the places at once: a folder or register name
// that itself contains "%2" is not filled in again. Their order differs from message to message.
DbError fileCreationFailure(const QString &folder, const QString &registerName, const SystemError &error)
{
    const QString shownFolder = QDir::toNativeSeparators(folder);
    switch (error.kind) {
    case SystemError::Kind::NotAllowed:
        return DbError(QStringLiteral("Папка «%1» открыта только для чтения: создать в ней реестр «%2» нельзя")
                           .arg(shownFolder, registerName),
                       error.words);
    case SystemError::Kind::NoSpace:
        return DbError(QStringLiteral("Недостаточно места на диске: создать реестр «%1» в папке «%2» нельзя")
                           .arg(registerName, shownFolder),
                       error.words);
    case SystemError::Kind::Missing:
        return DbError(QStringLiteral("Папки «%1» нет: создать в ней реестр «%2» нельзя").arg(shownFolder, registerName),
                       error.words);
    default:
        return DbError(QStringLiteral("Не удалось создать реестр «%1» в папке «%2»").arg(registerName, shownFolder),
                       error.words);
    }
}

BuildingFile::BuildingFile(const QString &registerPath) : registerPath_(registerPath)
{
    const QFileInfo info(registerPath);
    // For "a.db" the stem is ".a.db.", to which makeUnique adds its own part. removeLeftovers
    // searches for names of this shape, so the two must change together.
    const QString stem = info.dir().filePath(QStringLiteral(".%1.").arg(info.fileName()));
    // Attempts 0 to 20 are made, 21 names in all, before giving up. A file that cannot be created
    // at all ends the loop at once with its own message.
    for (int attempt = 0;; ++attempt) {
        SystemError error;
        OpenFile file = OpenFile::makeUnique(stem, &error);
        if (!file.isOpen())
            throw fileCreationFailure(info.absolutePath(), info.fileName(), error);
        // A file system without such locks builds unheld rather than not at all.
        const bool taken = file.tryLock() == OpenFile::Lock::HeldElsewhere;
        // The name is checked after the lock, not before: once the lock is held, a clean-up that
        // respects it can no longer remove the file, while one that came earlier shows here.
        if (!taken && file.stillNamed()) {
            path_ = file.path();
            file_ = std::move(file);
            return;
        }
        // A clean-up took the file before the lock: another name.
        if (attempt == 20)
            throw DbError(QStringLiteral("Не удалось создать реестр «%1» в папке «%2»: созданный файл каждый раз "
                                         "удаляла другая программа")
                              .arg(info.fileName(), folderOf(registerPath)));
    }
}

// An exception during the build ends here with placed_ still false, so nothing half-written stays
// behind. file_ is destroyed only after this body and is thus still held during the removal.
BuildingFile::~BuildingFile()
{
    if (!placed_)
        removeAll();
}

void BuildingFile::removeAll()
{
    // The companions first: while the file stands, its lock tells others
    // the companions are not theirs to take.
    removeCompanions(path_, {});
    Files::remove(path_);
}

namespace {

// A full disk gets its own message because the user can do something about it; other failures
// share one, with the system's words attached.
DbError writeFailure(const SystemError &error, const QString &shownName)
{
    if (error.is(SystemError::Kind::NoSpace))
        return DbError(QStringLiteral("Недостаточно места на диске для записи в файл «%1»").arg(shownName),
                       error.words);
    return DbError(QStringLiteral("Ошибка записи файла «%1»").arg(shownName), error.words);
}

} // namespace

// shownName serves the message only: the file being written goes by its temporary name, which
// would mean nothing to the user.
void BuildingFile::write(const char *data, qint64 size, qint64 offset, const QString &shownName)
{
    if (const SystemError error = file_.write(data, size, offset); error.failed())
        throw writeFailure(error, shownName);
}

void BuildingFile::truncate(const QString &shownName)
{
    if (const SystemError error = file_.truncate(); error.failed())
        throw writeFailure(error, shownName);
}

// Neither place nor replace calls this, so a caller that wants the contents on disk before the
// name appears must sync first.
void BuildingFile::sync(const QString &shownName)
{
    if (const SystemError error = file_.sync(); error.failed())
        throw writeFailure(error, shownName);
}

void BuildingFile::place(const QString &whenTaken)
{
    placeAs(registerPath_, whenTaken);
}

// whenTaken is the whole message thrown when the target exists, since only the caller knows what
// that means to the user. After any failure placed_ stays false and the destructor removes the
// built file.
void BuildingFile::placeAs(const QString &targetPath, const QString &whenTaken)
{
    const QFileInfo target(targetPath);
    // A journal left beside it means a transaction not ended: such a file
    // is no register to give a name.
    for (const char *suffix : {"-journal", "-wal"})
        if (Files::exists(path_ + QLatin1String(suffix)))
            throw DbError(QStringLiteral("Новый реестр «%1» не дописан до конца и не сохранён").arg(target.fileName()));
    // No check for the target comes first: the placing itself reports a name already taken, so a
    // file that turned up a moment ago is noticed too.
    const SystemError error = Files::placeWithoutReplacing(path_, targetPath);
    if (error.is(SystemError::Kind::Exists))
        throw DbError(whenTaken);
    if (error.failed())
        throw DbError(QStringLiteral("Не удалось дать новому реестру имя «%1» в папке «%2»")
                          .arg(target.fileName(), folderOf(targetPath)),
                      error.words);
    // Set as soon as the rename has succeeded, ahead of the folder sync: from here on the
    // destructor must not delete anything.
    placed_ = true;
    Files::syncFolder(target.path());
}

// An existing target is expected here, unlike in placeAs. Journals beside the built file are not
// looked for, so its transactions must have ended before the call.
void BuildingFile::replace(const QString &targetPath)
{
    const QFileInfo target(targetPath);
    if (const SystemError error = Files::placeReplacing(path_, targetPath); error.failed())
        throw DbError(QStringLiteral("Не удалось заменить файл «%1»").arg(target.fileName()), error.words);
    placed_ = true;
    Files::syncFolder(target.path());
}

OpenFile BuildingFile::hold(const QString &path)
{
    OpenFile file = OpenFile::openExisting(path);
    if (!file.isOpen())
        return file;
    // Only a lock held elsewhere refuses the file. Where the file system has no locks it is
    // returned open but unheld, as in the constructor.
    const bool taken = file.tryLock() == OpenFile::Lock::HeldElsewhere;
    // Between opening and locking, the file may have been removed or replaced; a lock on a file
    // without its name would protect nothing.
    if (taken || !file.stillNamed())
        return {};
    return file;
}

QStringList BuildingFile::removeLeftovers(const QString &registerPath)
{
    const QFileInfo info(registerPath);
    static const QString companions = QStringLiteral("(-journal|-wal|-shm)?");
    // For "a.db" this matches ".a.db.Xy12Z9" and ".a.db.Xy12Z9-wal". The name is escaped so that
    // its dots match only dots.
    return removeLeftovers(info.dir(),
                           QRegularExpression(QStringLiteral("^\\.%1\\.[A-Za-z0-9]{6}%2$")
                                                  .arg(QRegularExpression::escape(info.fileName()), companions)));
}

// The pattern's first group must be the companion suffix, as its length is cut from the name to
// find the main file.
QStringList BuildingFile::removeLeftovers(const QDir &folder, const QRegularExpression &pattern)
{
    // ".a.db.Xy12Z9-wal" has 16 characters; less the 4 of "-wal" it gives ".a.db.Xy12Z9". The set
    // makes a file and its companions one entry, handled once.
    std::set<QString> stems;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (m.hasMatch())
            stems.insert(name.left(name.size() - m.capturedLength(1)));
    }
    QStringList removed;
    for (const QString &stem : stems) {
        const QString file = folder.filePath(stem);
        const Files::Facts facts = Files::about(file);
        // Companions without their file: a run was killed while it
        // removed its files.
        if (facts.kind == Files::Kind::Missing) {
            removed << removeCompanions(file, stem);
            continue;
        }
        // Another user's file is never this program's leftover.
        if (facts.kind != Files::Kind::Regular || !facts.ownedByUser)
            continue;
        // The test below asks for a lock actually taken, more strictly than hold does: without
        // locks a leftover cannot be told from a file being built, so it stays.
        OpenFile open = OpenFile::openExisting(file);
        if (!open.isOpen())
            continue;
        // Held: a running program is building it.
        if (open.tryLock() == OpenFile::Lock::Taken && open.stillNamed()) {
            // Companions go first, under the lock. Should this run be killed in between, the main
            // file is still there for the next clean-up to find.
            removed << removeCompanions(file, stem);
            if (!Files::remove(file).failed())
                removed << stem;
        }
    }
    if (!removed.isEmpty())
        Files::syncFolder(folder.path());
    return removed;
}

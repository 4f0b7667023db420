/*
 * Saves a pupil list under a chosen name so that a failed or stopped save does not leave a
 * half-written list there. save() checks the target first, writes the list into a hidden file in
 * the same folder through the format's own writer, syncs it to disk, and lets moveIntoPlace() give
 * it the final name. Until that last step a file already under the name is untouched. The table
 * behind formats() drives the choice by extension, the writing and the search for leftovers alike.
 */
#include "lists/ListFile.h"
#include "data/schema/BuildingFile.h"
#include "data/schema/DbError.h"
#include "lists/ListXlsx.h"
#include "lists/PupilList.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <memory>

namespace ListFile {

namespace {

QString shown(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// What was written reaches the disk before the file gets its name.
void syncToDisk(const QString &fileName)
{
    if (const Platform::SystemError error = Platform::Files::syncFile(fileName); error.failed())
        throw DbError(QStringLiteral("Не удалось записать файл «%1» на диск").arg(shown(fileName)), error.words);
}

// The hidden file a list is written in beside its place, ".NAME.XXXXXX";
// NAME is shortened to keep within the folder's limit on a name.
QString hiddenName(QString name, qsizetype limit)
{
    const QString suffix = QStringLiteral(".XXXXXX");
    // Cut from the end, two units at a time where a surrogate pair stands, so that no half
    // character remains. The dot and suffix take 8 characters: with a limit of 255, a name of 255
    // Latin letters keeps 247. An emptied name ends the loop whatever the limit.
    while (!name.isEmpty() && Platform::Files::nameSize(u'.' + name + suffix) > limit)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return u'.' + name + suffix;
}

void refuseExisting(const QString &fileName)
{
    throw DbError(QStringLiteral("Файл «%1» уже существует; список не записан, файл не изменён").arg(shown(fileName)));
}

} // namespace

std::optional<Format> formatOf(const QString &fileName)
{
    // Only the part after the last dot counts: "list.old.CSV" gives "csv". The table's extensions
    // must be in lower case to match. A name without a known extension gives nullopt.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const FormatEntry &entry : formats())
        if (suffix == entry.extension)
            return entry.format;
    return std::nullopt;
}

QString extensionOf(Format format)
{
    return entryOf(format).extension;
}

QString extensions()
{
    QStringList all;
    for (const FormatEntry &entry : formats())
        all << u'.' + entry.extension;
    return all.join(QStringLiteral(", "));
}

void save(const PupilList &list, const QString &fileName, Format format, Existing existing,
          const std::function<bool()> &keepGoing)
{
    // Asked twice: before anything is touched, and once the hidden file is complete but not yet in
    // place. An empty keepGoing never stops the save.
    const auto stopIfAsked = [&] {
        if (keepGoing && !keepGoing())
            throw DbError(QStringLiteral("Запись списка в «%1» прервана; список не записан").arg(shown(fileName)));
    };
    stopIfAsked();
    const QFileInfo target(fileName);
    // exists() follows a link, so a link whose target is gone would look like a free name;
    // isSymLink() catches it.
    if (existing == Existing::Refuse && (target.exists() || target.isSymLink()))
        refuseExisting(fileName);
    if (format == Format::Xlsx && list.rowCount() > ListXlsx::kMaxRows)
        throw DbError(QStringLiteral("В лист Excel помещается не больше %L1 учеников, а в списке их %L2; "
                                     "сохраните список в CSV")
                          .arg(ListXlsx::kMaxRows)
                          .arg(list.rowCount()));
    if (target.isDir())
        throw DbError(QStringLiteral("«%1» — папка; список не записан").arg(shown(fileName)));
    const QDir folder = target.absoluteDir();
    if (!folder.exists())
        throw DbError(QStringLiteral("Папка «%1» не найдена; список не записан").arg(shown(folder.path())));

    const qsizetype limit = Platform::Files::nameLimit(folder.path());
    // The hidden name is shortened to fit but the final one is not, so without this check a name
    // too long would fail only after the whole list was written.
    if (Platform::Files::nameSize(target.fileName()) > limit)
        throw DbError(QStringLiteral("Имя файла «%1» слишком длинное: в папке «%2» имя файла занимает не больше %3 "
                                     "байт; список не записан")
                          .arg(target.fileName(), shown(folder.path()))
                          .arg(limit));
    // Held while it is written, so that a clean-up by another run leaves
    // it be (see removeLeftovers); made anew when one took it first.
    std::unique_ptr<QTemporaryFile> made;
    Platform::OpenFile holder;
    // Attempts run from 0 to 20, so the save gives up after the 21st file that could not be held.
    for (int attempt = 0; !holder.isOpen(); ++attempt) {
        made = std::make_unique<QTemporaryFile>(folder.filePath(hiddenName(target.fileName(), limit)));
        // The file is to live on under its final name, so its removal on failure is done by hand
        // in the catch below.
        made->setAutoRemove(false);
        if (!made->open())
            throw DbError(
                QStringLiteral("Не удалось создать файл в папке «%1»; список не записан").arg(shown(folder.path())),
                made->errorString());
        holder = BuildingFile::hold(made->fileName());
        if (!holder.isOpen() && attempt == 20)
            throw DbError(QStringLiteral("Не удалось создать файл в папке «%1»; список не записан: созданный файл "
                                         "каждый раз удаляла другая программа")
                              .arg(shown(folder.path())));
    }
    QTemporaryFile &file = *made;
    const QString temporary = file.fileName();
    try {
        // A writer's error is told again with the name the user chose, not the hidden one; its
        // details are kept, or its text when it has none.
        try {
            entryOf(format).write(list, file);
        } catch (const DbError &e) {
            throw DbError(QStringLiteral("Не удалось записать файл «%1»; список не записан").arg(shown(fileName)),
                          e.details().isEmpty() ? e.text() : e.details());
        }
        syncToDisk(temporary);
        // The last moment to stop: the next call puts the list under its name.
        stopIfAsked();
        moveIntoPlace(temporary, fileName, existing);
    } catch (...) {
        // Reached by a stop as well as by errors. After a failed move the hidden file is already
        // gone, and removing it again does nothing.
        file.close();
        QFile::remove(temporary);
        throw;
    }
}

QStringList removeLeftovers(const QString &folder)
{
    // Built once, from the same table as the formats, so a new format's files are found too. With
    // "csv" in the table, ".list.csv.aB3dE9" matches, while "list.csv" does not.
    static const QRegularExpression pattern = [] {
        QStringList extensions;
        for (const FormatEntry &entry : formats())
            extensions << QRegularExpression::escape(entry.extension);
        return QRegularExpression(
            QStringLiteral("^\\..+\\.(?:%1)\\.[A-Za-z0-9]{6}()$").arg(extensions.join(u'|')),
            QRegularExpression::CaseInsensitiveOption);
    }();
    return BuildingFile::removeLeftovers(QDir(folder), pattern);
}

void moveIntoPlace(const QString &temporary, const QString &fileName, Existing existing)
{
    // save() looked for an existing file before writing, and one may have appeared since. For
    // Refuse the placing itself therefore must not replace, and reports Exists instead.
    const Platform::SystemError error = existing == Existing::Replace
                                            ? Platform::Files::placeReplacing(temporary, fileName)
                                            : Platform::Files::placeWithoutReplacing(temporary, fileName);
    if (!error.failed())
        return;
    // Whatever the reason, the written file is not kept when it cannot take its name.
    QFile::remove(temporary);
    if (error.is(Platform::SystemError::Kind::Exists))
        refuseExisting(fileName);
    throw DbError(QStringLiteral("Не удалось записать файл «%1»; список не записан").arg(shown(fileName)),
                  error.words);
}

} // namespace ListFile

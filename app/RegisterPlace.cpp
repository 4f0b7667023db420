/*
 * Remembers in the user's settings which register was opened last, a folder or a server address.
 * FirstStart asks for the server first, so a stored address outranks a stored folder.
 */
#include "app/RegisterPlace.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kFolder = QStringLiteral("register/folder");
const QString kServer = QStringLiteral("register/server");

QSettings settings()
{
    // QSettings cannot be copied, so it has to be built in the return statement itself.
    return QSettings(QStringLiteral("pupil-register"), QStringLiteral("pupil-register"));
}

} // namespace

namespace RegisterPlace {

QString defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Реестр учеников"));
}

QString folder()
{
    const QString remembered = settings().value(kFolder).toString();
    return remembered.isEmpty() ? defaultFolder() : remembered;
}

bool folderRemembered()
{
    return !settings().value(kFolder).toString().isEmpty();
}

QString server()
{
    return settings().value(kServer).toString();
}

void rememberFolder(const QString &folder)
{
    QSettings s = settings();
    // Stored as an absolute path because the working directory differs between starts.
    s.setValue(kFolder, QDir(folder).absolutePath());
    // Without this the old server would still be opened first.
    s.remove(kServer);
}

void rememberServer(const QString &address)
{
    QSettings s = settings();
    s.setValue(kServer, address);
}

} // namespace RegisterPlace

/*
 * Makes a new register under a temporary path, fills it with made-up pupils when asked, and places
 * it under its real name as the last step.
 */
#include "data/files/RegisterFile.h"
#include "data/schema/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/files/PupilGenerator.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/SqliteEngine.h"

#include <QFileInfo>

namespace RegisterFile {

void createInWorkingDirectory(int demoPupils, const std::function<bool()> &goOn)
{
    const QString &name = RegisterSchema::kRegisterFile;
    // What a run killed earlier left goes first; an existing register stays.
    BuildingFile::removeLeftovers(name);
    const QString taken = QStringLiteral("Файл «%1» уже существует; новый реестр не создан").arg(name);
    const QFileInfo target(name);
    // exists() follows a link and is false when its target is gone, so the link itself is asked
    // about too.
    if (target.exists() || target.isSymLink())
        throw DbError(taken);
    BuildingFile building(name);
    SqliteEngine::createTableIn(building.path(), name);
    if (demoPupils > 0) {
        SqliteEngine engine(building.path());
        engine.setDisplayName(name);
        PupilGenerator::fill(engine, demoPupils, 1, goOn);
    }
    // Asked once more after filling, so a stop can still prevent the naming.
    if (!goOn())
        throw DbError(QStringLiteral("Создание реестра прервано"));
    building.place(taken);
}

} // namespace RegisterFile

#include "app/ExportCommand.h"
#include "app/CommandLine.h"
#include "app/StopSignals.h"
#include "app/TerminalPassword.h"

#include "data/schema/DbError.h"
#include "data/engines/choice/Engines.h"
#include "data/schema/RegisterSchema.h"
#include "lists/ListFile.h"
#include "lists/PupilList.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>

namespace {

void say(std::FILE *to, const QString &text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int exportCommand(const CommandLine &cmd)
{
    const QString shown = QDir::toNativeSeparators(cmd.exportFile);
    const QFileInfo target(cmd.exportFile);
    // Refused before the register is read, and again, for a file that
    // appears meanwhile, when the list is put in place.
    if (target.exists() || target.isSymLink()) {
        say(stderr, QStringLiteral("Файл «%1» уже существует; список не записан, файл не изменён.").arg(shown));
        return 1;
    }
    // Stopped by a signal, the list is not given its name and goes.
    const StopSignals stop;
    const QString folder = target.absolutePath();
    // What an export killed outright left there goes first.
    ListFile::removeLeftovers(folder);
    std::optional<PupilList> list;
    try {
        const QString &address = cmd.database.isEmpty() ? RegisterSchema::kRegisterFile : cmd.database;
        const std::unique_ptr<Engine> engine = Engines::forAddress(address, terminalPassword);
        engine->connect();
        list = PupilLists::fromRegister(*engine, cmd.exportClass, cmd.exportSort);
    } catch (const DbError &e) {
        say(stderr, QStringLiteral("Список не записан. %1.").arg(e.text()));
        return 1;
    }
    try {
        ListFile::save(*list, cmd.exportFile, *ListFile::formatOf(cmd.exportFile), ListFile::Existing::Refuse,
                       [] { return !StopSignals::asked(); });
    } catch (const DbError &e) {
        if (StopSignals::asked())
            return StopSignals::report(QStringLiteral("Список не записан"), folder);
        say(stderr, e.text() + u'.');
        return 1;
    }
    say(stdout, QStringLiteral("Записано учеников: %1 в «%2».").arg(list->rowCount()).arg(shown));
    if (StopSignals::askedByTheEnd())
        return StopSignals::reportTooLate(QStringLiteral("Список уже записан в «%1»").arg(shown));
    return 0;
}

/*
 * Creates an empty register, on a server or as a file in the working directory, and adds made-up
 * pupils when demoPupils is above zero. The server way creates the register first and fills it
 * through a second engine, while the file way does both in one call that a signal can break off.
 * Both turn a DbError into a message and exit code 1.
 */
#include "app/NewRegisterCommand.h"
#include "app/CommandLine.h"
#include "app/StopSignals.h"
#include "app/TerminalPassword.h"

#include "data/engines/choice/Engines.h"
#include "data/files/RegisterFile.h"
#include "data/schema/RegisterSchema.h"
#include "data/files/PupilGenerator.h"
#include "data/schema/DbError.h"

#include <QDir>
#include <cstdio>

int createRegisterCommand(const CommandLine &cmd)
{
    const bool onServer = !cmd.database.isEmpty();
    const QString where =
        onServer ? cmd.database
                 : QDir::toNativeSeparators(QDir::current().absoluteFilePath(RegisterSchema::kRegisterFile));
    try {
        if (onServer) {
            // Two connections, one after the other, and one prompt.
            const AskPassword ask = askedOnce(terminalPassword);
            Engines::createRegister(cmd.database, ask);
            const std::unique_ptr<Engine> engine = Engines::forAddress(cmd.database, ask);
            if (cmd.demoPupils > 0)
                PupilGenerator::fill(*engine, cmd.demoPupils);
        } else {
            // Signals are noted in this branch only; on the server way no StopSignals object
            // exists.
            const StopSignals stop;
            try {
                RegisterFile::createInWorkingDirectory(cmd.demoPupils, [] { return !StopSignals::asked(); });
            } catch (const DbError &) {
                // A stop surfaces as a DbError too, so it is told apart here from a real failure,
                // which is rethrown to the outer handler.
                if (StopSignals::asked())
                    return StopSignals::report(QStringLiteral("Новый реестр не создан"));
                throw;
            }
            std::printf("Создан реестр %s (учеников: %d).\n", where.toLocal8Bit().constData(), cmd.demoPupils);
            // The register is complete by now, so a late stop is reported without claiming that it
            // was prevented.
            if (StopSignals::askedByTheEnd())
                return StopSignals::reportTooLate(QStringLiteral("Реестр «%1» уже создан").arg(where));
            return 0;
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s.\n", e.text().toLocal8Bit().constData());
        return 1;
    }
    std::printf("Создан реестр %s (учеников: %d).\n", where.toLocal8Bit().constData(), cmd.demoPupils);
    return 0;
}

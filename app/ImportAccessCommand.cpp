/*
 * Carries pupils from an Access file into a register, on a server when cmd.database is set and
 * otherwise in a new file in the working directory. A server is connected and checked for its
 * table before any pupil is moved. Both ways share the progress and stop callbacks, and failures
 * arrive as DbError, which becomes a message and exit code 1. A stop asked for by signal is
 * reported through StopSignals instead.
 */
#include "app/ImportAccessCommand.h"
#include "app/CommandLine.h"
#include "app/StopSignals.h"
#include "app/TerminalPassword.h"

#include "data/access/AccessImport.h"
#include "data/access/LibraryNotes.h"
#include "data/engines/choice/Engines.h"
#include "data/schema/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

const QString kProgram = QStringLiteral("pupil-register");

// Prints how far a long conversion has come, at most once a second.
AccessImport::Progress progressPrinter()
{
    // The timer is shared because the callback outlives this function and is copied into another
    // one; all copies must measure the same second.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer](qint64 done, qint64 total) {
        // The first line waits a full second too, so a short import prints none. With calls at
        // 400, 900 and 1100 ms only the third prints, and the next line comes no sooner than 2100
        // ms.
        if (timer->elapsed() >= 1000) {
            // libmdb's notes are kept off standard error meanwhile; this
            // line is for the terminal.
            LibraryNotes::toTerminal(QStringLiteral("Перенесено учеников: %1 из %2").arg(done).arg(total));
            timer->restart();
        }
        // Printing by itself has no reason to stop the import; the caller combines this result
        // with StopSignals.
        return true;
    };
}

// The import fills a register on the server; it does not make one.
void requireRegisterOn(Engine &engine, const QString &uri)
{
    if (!engine.isConnected())
        engine.connect();
    // to_regclass gives null for a missing table instead of an error, and coalesce turns that into
    // an empty text. The inner quotes around BD keep its capitals, since PostgreSQL folds unquoted
    // names to lower case.
    const auto found = engine.select(QStringLiteral("select coalesce(to_regclass(?)::text, '')"),
                                     {Param::fromText(QStringLiteral("\"BD\""))});
    if (found->rowCount() == 1 && found->text(0, 0).isEmpty())
        throw DbError(QStringLiteral("В базе данных %1 нет реестра учеников (таблицы BD). Его создаёт команда "
                                     "%2 --new-register --database %1")
                          .arg(uri, kProgram));
}

} // namespace

int importAccessCommand(const CommandLine &cmd)
{
    const bool onServer = !cmd.database.isEmpty();
    const QString where =
        onServer ? cmd.database
                 : QDir::toNativeSeparators(QDir::current().absoluteFilePath(RegisterSchema::kRegisterFile));
    const QString notDone = QStringLiteral("Ученики не перенесены");
    ImportSummary summary;
    try {
        // Set up before the server is contacted, so a DbError thrown here comes before any
        // password prompt.
        AccessImport import(cmd.importAccess);
        std::unique_ptr<Engine> server;
        if (onServer) {
            // Connected before a stop is only noted, so that Ctrl+C at the
            // password prompt still ends the program there and then.
            server = Engines::forAddress(cmd.database, terminalPassword);
            server->connect();
            requireRegisterOn(*server, cmd.database);
        }
        const StopSignals stop;
        const AccessImport::Progress print = progressPrinter();
        const AccessImport::Progress progress = [print](qint64 done, qint64 total) {
            // The progress line is printed first, so the last count still shows when a stop has
            // been asked for.
            return print(done, total) && !StopSignals::asked();
        };
        const AccessImport::KeepGoing keepGoing = [] { return !StopSignals::asked(); };
        try {
            if (onServer) {
                summary = import.into(*server, progress, keepGoing);
            } else {
                // Remains of an earlier unfinished build are cleared before a new one starts; a
                // server import builds no file and skips this.
                BuildingFile::removeLeftovers(RegisterSchema::kRegisterFile);
                summary = import.intoNewRegister(RegisterSchema::kRegisterFile, progress, keepGoing);
            }
        } catch (const DbError &) {
            // An import broken off by the callbacks also ends in a DbError, so the signal is asked
            // about first. Any other error goes on to the outer handler.
            if (StopSignals::asked())
                return onServer ? StopSignals::reportOnServer(notDone, cmd.database) : StopSignals::report(notDone);
            throw;
        }
        std::printf("%s\n", QStringLiteral("Ученики перенесены из «%1» в реестр «%2».")
                                .arg(QDir::toNativeSeparators(cmd.importAccess), where)
                                .toLocal8Bit()
                                .constData());
        for (const QString &line : summary.lines())
            std::printf("%s\n", line.toLocal8Bit().constData());
        // A stop that came too late to prevent the import must not be reported as one that did, so
        // the message says the pupils are already there.
        if (StopSignals::askedByTheEnd())
            return StopSignals::reportTooLate(QStringLiteral("Ученики уже перенесены в реестр «%1»").arg(where));
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", QStringLiteral("%1. %2.").arg(notDone, e.text()).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

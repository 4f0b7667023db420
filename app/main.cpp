#include "app/Application.h"
#include "app/BackupCommands.h"
#include "app/CheckCommand.h"
#include "app/CommandLine.h"
#include "app/CoreDumps.h"
#include "app/ExportCommand.h"
#include "app/FirstStart.h"
#include "app/ImportAccessCommand.h"
#include "app/NewRegisterCommand.h"
#include "app/Startup.h"
#include "app/Unit1.h"
#include "lists/ListFile.h"
#include "data/schema/DbError.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <new>
#include <system_error>

namespace {

QtMessageHandler &passedOn()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void quietRuntimeFolderNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (passedOn())
        passedOn()(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

// A command that runs out of memory fails as it fails for any other
// reason, with a line on standard error and exit code 1, instead of the
// process aborting on the exception nobody caught. A thread the system
// would not start (no memory for its stack) is the same failure.
template <typename Command>
int withinMemory(Command run)
{
    try {
        return run();
    } catch (const std::bad_alloc &) {
    } catch (const std::system_error &e) {
        if (e.code() != std::errc::resource_unavailable_try_again)
            throw;
    }
    std::fprintf(stderr, "%s.\n", outOfMemoryText().toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything is read: a password, a register's rows.
    CoreDumps::keepOut();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine cmd = CommandLine::parse(arguments);
    if (!cmd.ok) {
        // What was asked for goes to standard output; a refusal to standard
        // error, with the exit code of a usage error.
        const bool asked = cmd.helpAsked || cmd.versionAsked;
        std::fprintf(asked ? stdout : stderr, "%s\n", cmd.message.toLocal8Bit().constData());
        return asked ? 0 : 2;
    }
    if (!cmd.exportFile.isEmpty()) {
        if (ListFile::formatOf(cmd.exportFile) != ListFile::Format::Pdf) {
            QCoreApplication core(argc, argv);
            return withinMemory([&] { return exportCommand(cmd); });
        }
        // A PDF's fonts need a QGuiApplication; a list is never shown, so
        // the offscreen platform serves it, with a display or without one.
        // Starting it outside a desktop session (cron, ssh) Qt notes the
        // missing runtime folder, which has nothing to do with the list.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        passedOn() = qInstallMessageHandler(quietRuntimeFolderNotice);
        QGuiApplication gui(argc, argv);
        qInstallMessageHandler(passedOn());
        return withinMemory([&] { return exportCommand(cmd); });
    }
    if (!cmd.backupFile.isEmpty() || !cmd.restoreFile.isEmpty() || cmd.check) {
        QCoreApplication core(argc, argv);
        return withinMemory([&] {
            if (cmd.check)
                return checkCommand(cmd);
            return cmd.backupFile.isEmpty() ? restoreCommand(cmd) : backupCommand(cmd);
        });
    }
    if (cmd.newRegister || !cmd.importAccess.isEmpty()) {
        // The command-line work needs no display.
        QCoreApplication core(argc, argv);
        return withinMemory([&] { return cmd.newRegister ? createRegisterCommand(cmd) : importAccessCommand(cmd); });
    }

    Application app(argc, argv);
    app.quitOnTerminationSignals();
    if (cmd.fromMenu)
        return FirstStart::run([](const QString &database) { return std::make_unique<TForm1>(nullptr, database); });
    const QString database = cmd.database;
    return Startup::runMainWindow([database] { return std::make_unique<TForm1>(nullptr, database); },
                                  database.isEmpty() ? Startup::Register::WorkingDirectoryFile
                                                     : Startup::Register::Server);
}

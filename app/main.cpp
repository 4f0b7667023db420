#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Startup.h"
#include "app/Unit1.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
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
    if (cmd.newRegister || !cmd.importAccess.isEmpty()) {
        // The command-line work needs no display.
        QCoreApplication core(argc, argv);
        return cmd.newRegister ? createRegisterCommand(cmd) : importAccessCommand(cmd);
    }

    Application app(argc, argv);
    app.quitOnTerminationSignals();
    const QString database = cmd.database;
    return Startup::runMainWindow([database] { return std::make_unique<TForm1>(nullptr, database); },
                                  database.isEmpty() ? Startup::Register::WorkingDirectoryFile
                                                     : Startup::Register::Server);
}

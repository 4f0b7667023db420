#include "CommandLine.h"

#include "DbError.h"
#include "PupilGenerator.h"
#include "SqliteEngine.h"

#include <QCommandLineParser>
#include <QDir>
#include <cstdio>

namespace {
const QString kRegisterFile = QStringLiteral("База.mdb");
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine cmd;
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Реестр учеников: открывает «База.mdb» в рабочей папке."));
    const QCommandLineOption newRegister(QStringLiteral("new-register"),
                                         QStringLiteral("Создать пустой реестр «База.mdb» в рабочей папке и выйти."));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("С --new-register: заполнить реестр N вымышленными учениками."),
                                  QStringLiteral("N"));
    const QCommandLineOption help = p.addHelpOption();
    p.addOption(newRegister);
    p.addOption(demo);
    if (!p.parse(arguments)) {
        cmd.ok = false;
        cmd.message = p.errorText();
        return cmd;
    }
    if (p.isSet(help)) {
        cmd.ok = false;
        cmd.helpAsked = true;
        cmd.message = p.helpText();
        return cmd;
    }
    if (!p.positionalArguments().isEmpty()) {
        cmd.ok = false;
        cmd.message = QStringLiteral("Лишние аргументы: %1").arg(p.positionalArguments().join(u' '));
        return cmd;
    }
    cmd.newRegister = p.isSet(newRegister);
    if (p.isSet(demo)) {
        bool ok = false;
        cmd.demoPupils = p.value(demo).toInt(&ok);
        if (!ok || cmd.demoPupils < 0 || !cmd.newRegister) {
            cmd.ok = false;
            cmd.message = QStringLiteral("--demo N требует --new-register и целое N ≥ 0");
        }
    }
    return cmd;
}

int createRegisterCommand(const CommandLine &cmd)
{
    const QString where = QDir::toNativeSeparators(QDir::current().absoluteFilePath(kRegisterFile));
    try {
        SqliteEngine::createRegister(kRegisterFile);
        if (cmd.demoPupils > 0) {
            SqliteEngine engine(kRegisterFile);
            PupilGenerator::fill(engine, cmd.demoPupils);
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s.\n", e.text().toLocal8Bit().constData());
        return 1;
    }
    std::printf("Создан реестр %s (учеников: %d).\n", where.toLocal8Bit().constData(), cmd.demoPupils);
    return 0;
}

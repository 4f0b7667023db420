#include "CommandLine.h"

#include "AccessImport.h"
#include "DbError.h"
#include "PupilGenerator.h"
#include "SqliteEngine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>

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
    const QCommandLineOption importAccess(
        QStringLiteral("import-access"),
        QStringLiteral("Перенести учеников из базы Microsoft Access FILE в новый реестр «База.mdb» в рабочей папке и выйти."),
        QStringLiteral("FILE"));
    const QCommandLineOption help = p.addHelpOption();
    p.addOption(newRegister);
    p.addOption(demo);
    p.addOption(importAccess);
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
    cmd.importAccess = p.value(importAccess);
    if (p.isSet(importAccess) && (cmd.newRegister || cmd.importAccess.isEmpty())) {
        cmd.ok = false;
        cmd.message = QStringLiteral("--import-access FILE требует имя файла и не сочетается с --new-register");
        return cmd;
    }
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

namespace {

// Prints how far a long conversion has come, at most once a second.
AccessImport::Progress progressPrinter()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer](qint64 done, qint64 total) {
        if (timer->elapsed() >= 1000) {
            std::fprintf(stderr, "%s\n",
                         QStringLiteral("Перенесено учеников: %1 из %2").arg(done).arg(total).toLocal8Bit().constData());
            timer->restart();
        }
        return true;
    };
}

} // namespace

int importAccessCommand(const CommandLine &cmd)
{
    const QString where = QDir::toNativeSeparators(QDir::current().absoluteFilePath(kRegisterFile));
    ImportSummary summary;
    try {
        summary = AccessImport(cmd.importAccess).intoNewRegister(kRegisterFile, progressPrinter());
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("Ученики не перенесены. %1.").arg(e.text()).toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n", QStringLiteral("Ученики перенесены из «%1» в реестр «%2».")
                            .arg(QDir::toNativeSeparators(cmd.importAccess), where)
                            .toLocal8Bit()
                            .constData());
    for (const QString &line : summary.lines())
        std::printf("%s\n", line.toLocal8Bit().constData());
    return 0;
}

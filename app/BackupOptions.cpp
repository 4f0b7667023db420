/*
 * Declares the backup and check options and reads them into a CommandLine, refusing combinations
 * that make no sense before any work starts. The rules run from general to particular: first what
 * is wrong without a command, then more than one command at once, then what each option needs. The
 * first broken rule supplies the message.
 */
#include "app/BackupOptions.h"
#include "app/CommandLine.h"

#include <QCommandLineParser>

namespace BackupOptions {

// The names must match the strings parse looks up. An entry with a third text takes a value; one
// without it is a plain switch.
QList<QCommandLineOption> options()
{
    return {
        {QStringLiteral("backup"), QStringLiteral("Записать резервную копию реестра в новый ФАЙЛ и выйти."),
         QStringLiteral("ФАЙЛ")},
        {QStringLiteral("restore"), QStringLiteral("Вернуть в реестр резервную копию из ФАЙЛА и выйти."),
         QStringLiteral("ФАЙЛ")},
        {QStringLiteral("yes"), QStringLiteral("С --restore: заменить учеников, не спрашивая.")},
        {QStringLiteral("skip-refused"),
         QStringLiteral("С --restore: пропустить учеников, не принятых реестром.")},
        {QStringLiteral("check"), QStringLiteral("Проверить реестр и выйти.")},
        {QStringLiteral("recover"), QStringLiteral("С --check: сохранить читаемое в новый реестр ФАЙЛ."),
         QStringLiteral("ФАЙЛ")},
    };
}

// Expects cmd.newRegister, cmd.exportFile and cmd.database to be filled in already, since the
// rules below read them. The fields set here keep their values even when the options are refused.
bool parse(const QCommandLineParser &p, CommandLine &cmd)
{
    // Always returns false, so that a rule can record its message and leave parse in one
    // statement.
    auto refuse = [&cmd](const QString &message) {
        cmd.ok = false;
        cmd.message = message;
        return false;
    };
    const QString backup = QStringLiteral("backup"), restore = QStringLiteral("restore"),
                  check = QStringLiteral("check"), recover = QStringLiteral("recover"), yes = QStringLiteral("yes"),
                  skip = QStringLiteral("skip-refused");
    // An option that was not given reads as an empty string, just like one given an empty name.
    // Hence the rules below pair isSet() with a test for emptiness: --backup "" is refused, not
    // ignored.
    cmd.backupFile = p.value(backup);
    cmd.restoreFile = p.value(restore);
    cmd.check = p.isSet(check);
    cmd.recoverFile = p.value(recover);
    cmd.assumeYes = p.isSet(yes);
    cmd.skipRefused = p.isSet(skip);
    // A file register is restored whole, as the backup file is, and no row
    // of it is checked on the way.
    const QString skipNeeds = QStringLiteral("--skip-refused пропускает учеников, которых не примет реестр на "
                                             "сервере, и требует --restore ФАЙЛ --database URI");
    // Counts the commands given: --backup with --check makes 2 and is refused below, while 0
    // leaves only the options that have no meaning by themselves to look for.
    const int commands = int(p.isSet(backup)) + int(p.isSet(restore)) + int(cmd.check);
    if (commands == 0) {
        if (p.isSet(yes))
            return refuse(QStringLiteral("--yes подтверждает замену и требует --restore ФАЙЛ"));
        if (cmd.skipRefused)
            return refuse(skipNeeds);
        if (p.isSet(recover))
            return refuse(QStringLiteral("--recover ФАЙЛ требует --check"));
        return true;
    }
    const bool other = cmd.newRegister || p.isSet(QStringLiteral("import-access")) || !cmd.exportFile.isEmpty();
    if (commands > 1 || other)
        return refuse(QStringLiteral("--backup, --restore и --check выполняются по одному и не сочетаются с "
                                     "--new-register, --import-access и --export"));
    if (p.isSet(backup) && cmd.backupFile.isEmpty())
        return refuse(QStringLiteral("--backup ФАЙЛ требует имя файла"));
    if (p.isSet(restore) && cmd.restoreFile.isEmpty())
        return refuse(QStringLiteral("--restore ФАЙЛ требует имя файла"));
    if (p.isSet(yes) && !p.isSet(restore))
        return refuse(QStringLiteral("--yes подтверждает замену и требует --restore ФАЙЛ"));
    // The restore may be there and the address still missing: --restore FILE --skip-refused alone
    // is refused, and passes once --database is added.
    if (cmd.skipRefused && (!p.isSet(restore) || cmd.database.isEmpty()))
        return refuse(skipNeeds);
    if (p.isSet(recover) && (!cmd.check || cmd.recoverFile.isEmpty()))
        return refuse(QStringLiteral("--recover ФАЙЛ требует --check и имя файла"));
    // Recovery reads the register file of the working folder, so a server's address would have no
    // part in it.
    if (p.isSet(recover) && !cmd.database.isEmpty())
        return refuse(QStringLiteral("--recover ФАЙЛ сохраняет файл реестра и не сочетается с --database"));
    return true;
}

} // namespace BackupOptions

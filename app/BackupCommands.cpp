/*
 * Backs up and restores the register from the command line, with results on standard output and
 * questions, refusals and failures on standard error. Both commands work on the register file of
 * the working folder, or on a server when a database address is given. A StopSignals object spans
 * the work, and goOn is handed down so that long steps can ask whether to carry on. Failures and
 * refusals in the middle of the work arrive as DbError, and the catch blocks ask for a signal
 * first to tell a stop from a failure.
 */
#include "app/BackupCommands.h"
#include "app/CommandLine.h"
#include "app/StopSignals.h"
#include "app/TerminalPassword.h"

#include "data/files/RegisterCheck.h"
#include "data/files/Backups.h"
#include "data/files/LeftoverJournal.h"
#include "data/schema/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/engines/choice/Engines.h"
#include "data/schema/RegisterSchema.h"
#include "data/files/RegisterRestore.h"
#include "data/files/ServerBackup.h"
#include "platform/Terminal.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {


// The text is an argument of "%s", so a percent sign in a file name or an error is printed as it
// is. It goes out in the local encoding, the one answerLine reads in.
void say(std::FILE *to, const QString &text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

// Relative, as the system resolves it: the working folder's name need not
// be valid text.
QString registerPath()
{
    return RegisterSchema::kRegisterFile;
}

// For messages only: the file operations take the relative registerPath(), which needs no
// conversion of the folder's name.
QString shownRegister()
{
    return QDir::toNativeSeparators(QDir::current().absoluteFilePath(RegisterSchema::kRegisterFile));
}

// Handed to the long steps as their callback; false once a signal has come.
bool goOn()
{
    return !StopSignals::asked();
}

// One line from standard input, waiting while no signal came; nothing at
// its end or after a signal.
std::optional<QString> answerLine()
{
    // Bytes are gathered and decoded together, since a Cyrillic letter in UTF-8 takes two of them
    // and would be spoilt if converted one at a time.
    std::string line;
    for (;;) {
        const bool ready = Platform::Terminal::waitForInput(200);
        // Looked at after each wait and before reading, so a signal ends the question even when
        // nothing is typed, and wins over input already there.
        if (StopSignals::asked())
            return std::nullopt;
        if (!ready)
            continue;
        // The end of input closes the last line as a newline would: «да» without a newline still
        // counts, while an end with nothing typed gives nullopt. A bare Enter gives an empty
        // string, which is no confirmation either.
        char c = 0;
        if (!Platform::Terminal::readInputByte(c))
            return line.empty() ? std::nullopt : std::optional<QString>(QString::fromLocal8Bit(line.c_str()));
        if (c == '\n')
            return QString::fromLocal8Bit(line.c_str());
        line.push_back(c);
    }
}

// Where a restore on a server keeps the server's rows as they were: in
// «Резервные копии» in the working folder, named after the database as a
// register file's backups are named after the file.
RegisterRestore::IntoServer serverRestore(const CommandLine &cmd, Engine &server)
{
    // The database name becomes a file name, where a slash would mean a folder and a leading dot a
    // hidden file. So "school/1" gives "school_1.mdb", ".x" gives "BD.x.mdb" and an empty name
    // gives "BD.mdb".
    QString name = server.databaseName();
    name.replace(u'/', u'_');
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("BD"));
    RegisterRestore::IntoServer how;
    how.keptAs = QDir::current().absoluteFilePath(name + QStringLiteral(".mdb"));
    how.shownName = cmd.database;
    how.now = QDateTime::currentDateTime();
    how.skipRefused = cmd.skipRefused;
    how.goOn = goOn;
    return how;
}

} // namespace

int backupCommand(const CommandLine &cmd)
{
    const QString shown = QDir::toNativeSeparators(cmd.backupFile);
    const QFileInfo target(cmd.backupFile);
    // Used for the refusal below and also handed to the writing step, which can then give the same
    // message.
    const QString taken = QStringLiteral("Файл «%1» уже существует; резервная копия не записана, файл не изменён")
                              .arg(shown);
    // Goes before the test of the name, so that the test sees what is left after the cleaning.
    BuildingFile::removeLeftovers(cmd.backupFile);
    // exists() follows a link and is false when its target is gone, so a dangling link needs
    // isSymLink() to count as a taken name.
    if (target.exists() || target.isSymLink()) {
        say(stderr, taken + u'.');
        return 1;
    }
    // Declared outside the try, so that it is still alive in the catch and at the check for a late
    // signal.
    const StopSignals stop;
    qint64 pupils = 0;
    try {
        if (cmd.database.isEmpty()) {
            if (!QFileInfo::exists(RegisterSchema::kRegisterFile))
                throw DbError(QStringLiteral("Файл «%1» не найден в папке «%2»")
                                  .arg(RegisterSchema::kRegisterFile, QDir::toNativeSeparators(QDir::currentPath())));
            // Goes before the copy, so that the copy is taken from the register as the rollback
            // leaves it.
            LeftoverJournal::rollBack(registerPath());
            Backups::copyTo(registerPath(), cmd.backupFile, taken, goOn);
            // Counted in the written copy, not in the register, so the number told is what the
            // backup holds.
            pupils = RegisterCheck::pupilsIn(cmd.backupFile);
        } else {
            const std::unique_ptr<Engine> engine = Engines::forAddress(cmd.database, terminalPassword);
            engine->connect();
            pupils = ServerBackup::toFile(*engine, cmd.backupFile, taken, goOn);
        }
    } catch (const DbError &e) {
        // After a signal the error is told as a stop, whatever its text.
        if (StopSignals::asked())
            return StopSignals::report(QStringLiteral("Резервная копия не записана"), target.absolutePath());
        say(stderr, QStringLiteral("Резервная копия не записана. %1.").arg(e.text()));
        return 1;
    }
    say(stdout, QStringLiteral("Резервная копия реестра записана в «%1» (учеников: %2).").arg(shown).arg(pupils));
    // A signal too late to stop the work leaves the backup in place: the success line is already
    // printed, and the exit code is the one reportTooLate gives.
    if (StopSignals::askedByTheEnd())
        return StopSignals::reportTooLate(QStringLiteral("Резервная копия уже записана в «%1»").arg(shown));
    return 0;
}

namespace {

// Serves both refusals: the one decide makes from the checked backup and the one the restore
// returns as its outcome.
void sayRefused(const QString &notRestored, const QStringList &refused)
{
    say(stderr, QStringLiteral("%1: правила реестра не принимают учеников копии (%2), ничего не изменено:")
                    .arg(notRestored)
                    .arg(refused.size()));
    for (const QString &line : refused)
        say(stderr, QStringLiteral("  ") + line);
    say(stderr, QStringLiteral("Чтобы вернуть остальных учеников без них, добавьте к команде --skip-refused."));
}

} // namespace

// The two kinds of register reach decide differently: intoFile gets it in its options, while for a
// server it is called here, between connecting and writing. Either way an exception thrown in it
// gives up the restore and ends in the catch below.
int restoreCommand(const CommandLine &cmd)
{
    const QString shown = QDir::toNativeSeparators(cmd.restoreFile);
    const bool onServer = !cmd.database.isEmpty();
    const QString where = onServer ? cmd.database : shownRegister();
    const StopSignals stop;
    const QString notRestored = QStringLiteral("Резервная копия не возвращена");
    // Set when decide has already told the reason. It then throws a DbError with an empty text
    // just to leave the restore, and without the flag the catch would add a line with no reason in
    // it.
    bool declined = false;
    // Told once the backup is checked (the register meanwhile being kept
    // among its backups): what the backup holds beside its pupils, the
    // pupils the rules refuse, and the question.
    const auto decide = [&](const RegisterCheck::Report &backup) {
        if (!backup.foreign.isEmpty())
            say(stderr, QStringLiteral("В копии «%1» есть то, чего нет в реестре учеников: %2. Это не возвращается: "
                                       "возвращаются только ученики таблицы BD.")
                            .arg(shown, backup.foreign));
        if (!backup.refused.isEmpty() && !cmd.skipRefused) {
            sayRefused(notRestored, backup.refused);
            declined = true;
            throw DbError({});
        }
        // --yes drops the question alone: by this point foreign content has been told, and refused
        // pupils have ended the restore unless they are to be skipped.
        if (cmd.assumeYes)
            return;
        // Counts the pupils that pass the rules: with --skip-refused, a backup of 120 pupils with
        // 3 refused asks about 117. Without that option the refused list is empty here.
        std::fprintf(stderr, "%s",
                     QStringLiteral("Заменить всех учеников реестра %1 учениками копии «%2» (учеников: %3)? "
                                    "Введите «да»: ")
                         .arg(where, shown)
                         .arg(backup.pupils - qint64(backup.refused.size()))
                         .toLocal8Bit()
                         .constData());
        std::fflush(stderr);
        const std::optional<QString> answer = answerLine();
        // Asked before the answer is judged, as a signal also makes answerLine return nothing and
        // would otherwise be told as an unconfirmed replacement.
        if (StopSignals::asked())
            throw DbError({});
        // Case and surrounding spaces do not matter, so " ДА " confirms; «д», an empty line or the
        // end of input declines.
        if (!answer || answer->trimmed().toLower() != QStringLiteral("да")) {
            say(stderr, QStringLiteral("\n%1: замена не подтверждена, реестр не изменён.").arg(notRestored));
            declined = true;
            throw DbError({});
        }
    };
    try {
        RegisterRestore::Options options;
        options.skipRefused = cmd.skipRefused;
        options.decide = decide;
        RegisterRestore::Outcome outcome;
        if (onServer) {
            // The backup is checked before the server is contacted, so a file that fails the check
            // ends the command without a connection.
            const RegisterCheck::Report backup = RegisterRestore::checkedBackup(cmd.restoreFile, goOn);
            const std::unique_ptr<Engine> server = Engines::forAddress(cmd.database, terminalPassword);
            server->connect();
            decide(backup);
            // With --yes decide returns without looking for a signal, so one that came while
            // connecting is caught here, before the restore into the server begins.
            if (StopSignals::asked())
                return StopSignals::report(notRestored);
            outcome = RegisterRestore::intoServer(*server, cmd.restoreFile, serverRestore(cmd, *server));
        } else {
            if (!QFileInfo::exists(RegisterSchema::kRegisterFile))
                throw DbError(QStringLiteral("Файл «%1» не найден в папке «%2»")
                                  .arg(RegisterSchema::kRegisterFile, QDir::toNativeSeparators(QDir::currentPath())));
            outcome = RegisterRestore::intoFile(registerPath(), cmd.restoreFile, QDateTime::currentDateTime(), options);
        }
        if (!outcome.restored) {
            // The server's own rules, narrower than the register's.
            sayRefused(notRestored, outcome.refused);
            return 1;
        }
        say(stdout, QStringLiteral("Резервная копия «%1» возвращена в реестр %2.").arg(shown, where));
        if (!outcome.keptCopy.isEmpty())
            say(stdout, QStringLiteral("%1, каким он был, сохранён в «%2».")
                            .arg(onServer ? QStringLiteral("Реестр сервера") : QStringLiteral("Реестр"),
                                 QDir::toNativeSeparators(QFileInfo(outcome.keptCopy).absoluteFilePath())));
        // A negative number means the old register could not be counted, which does not make the
        // restore a failure.
        const QString before = outcome.before < 0 ? QStringLiteral("не удалось сосчитать (файл повреждён)")
                                                  : QString::number(outcome.before);
        say(stdout, QStringLiteral("Учеников было: %1, стало: %2.").arg(before).arg(outcome.after));
        if (!outcome.refused.isEmpty()) {
            say(stdout, QStringLiteral("Не возвращены ученики, которых не принимают правила реестра (%1):")
                            .arg(outcome.refused.size()));
            for (const QString &line : outcome.refused)
                say(stdout, QStringLiteral("  ") + line);
        }
        if (StopSignals::askedByTheEnd())
            return StopSignals::reportTooLate(
                QStringLiteral("Резервная копия «%1» уже возвращена в реестр %2").arg(shown, where));
    } catch (const DbError &e) {
        // The order matters: a signal first, then a refusal already told, and only what remains is
        // printed as an error.
        if (StopSignals::asked())
            return onServer ? StopSignals::reportOnServer(notRestored, cmd.database) : StopSignals::report(notRestored);
        if (!declined)
            say(stderr, QStringLiteral("%1. %2.").arg(notRestored, e.text()));
        return 1;
    }
    return 0;
}

/*
 * Checks the register and tells whether it is in order, and on request saves what can be read of a
 * damaged one into a new file. A file register is checked whole, while a server is only connected
 * to and its pupils counted; both give the same kind of report, which checkCommand then puts into
 * words. Recovery starts only after the check has found something wrong, and its exit code then
 * becomes the command's.
 */
#include "app/CheckCommand.h"
#include "app/CommandLine.h"
#include "app/StopSignals.h"
#include "app/TerminalPassword.h"

#include "data/schema/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/engines/choice/Engines.h"
#include "data/schema/RegisterSchema.h"
#include "data/files/LeftoverJournal.h"
#include "data/files/RegisterCheck.h"
#include "data/files/RegisterRecovery.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {


void say(std::FILE *to, const QString &text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

// A failure to connect or to count is put into the report instead of being thrown, so that
// checkCommand tells it in the same way as damage to a file.
RegisterCheck::Report serverReport(const QString &uri)
{
    RegisterCheck::Report report;
    try {
        const std::unique_ptr<Engine> engine = Engines::forAddress(uri, terminalPassword);
        engine->connect();
        report.pupils = engine->select(QStringLiteral("select count(*) from BD"), {})->text(0, 0).toLongLong();
    } catch (const DbError &e) {
        report.problem = e.text();
        report.details = e.details();
    }
    return report;
}

// Returns 0 once the new register is saved, even when some pupils were refused by the rules: they
// are listed, and the damaged register stays as it was.
int recoverInto(const QString &file)
{
    const QString shown = QDir::toNativeSeparators(file);
    const QString taken = QStringLiteral("Файл «%1» уже существует; ничего не сохранено, файл не изменён").arg(shown);
    BuildingFile::removeLeftovers(file);
    const QFileInfo target(file);
    // A link whose target is gone does not exist() but still takes the name, so it is tested for
    // separately.
    if (target.exists() || target.isSymLink()) {
        say(stderr, taken + u'.');
        return 1;
    }
    const StopSignals stop;
    RegisterRecovery::Summary summary;
    try {
        summary = RegisterRecovery::recover(RegisterSchema::kRegisterFile, file, taken,
                                            [] { return !StopSignals::asked(); });
    } catch (const DbError &e) {
        // A stop is told as such and not as a failed recovery; `stop` stands outside the try and
        // is still alive here.
        if (StopSignals::asked())
            return StopSignals::report(QStringLiteral("Новый реестр не сохранён"), target.absolutePath());
        say(stderr, QStringLiteral("Новый реестр не сохранён. %1.").arg(e.text()));
        return 1;
    }
    say(stdout, QStringLiteral("В новый реестр «%1» сохранено учеников: %2. Повреждённый файл «%3» не изменён.")
                    .arg(shown)
                    .arg(summary.kept)
                    .arg(RegisterSchema::kRegisterFile));
    if (!summary.refused.isEmpty()) {
        say(stdout, QStringLiteral("Не приняты правилами реестра (%1):").arg(summary.refused.size()));
        for (const QString &line : summary.refused)
            say(stdout, QStringLiteral("  ") + line);
    }
    return 0;
}

} // namespace

// Puts the noun into the Russian form its number asks for: 1 ученик, 3 ученика, 5 учеников. The
// form hangs on the last digit, except where the last two make 11 to 14. Expects a count that is
// not negative.
QString pupilsCounted(qint64 n)
{
    const qint64 last2 = n % 100, last = n % 10;
    QString noun = QStringLiteral("учеников");
    // So 21 passes with last digit 1 and gives «ученик», while 112 ends in 12, skips the block and
    // keeps «учеников».
    if (last2 < 11 || last2 > 14) {
        if (last == 1)
            noun = QStringLiteral("ученик");
        else if (last >= 2 && last <= 4)
            noun = QStringLiteral("ученика");
    }
    return QStringLiteral("%1 %2").arg(n).arg(noun);
}

namespace {

// What a register that is whole still holds that is not the register's.
void sayWhatIsNotInOrder(const RegisterCheck::Report &report)
{
    // The two findings are independent, and a register may have both.
    if (!report.foreign.isEmpty())
        say(stderr, QStringLiteral("Реестр не в порядке: в файле есть то, чего эта программа не делает: %1. Резервная "
                                   "копия такого файла возвращает только учеников таблицы BD.")
                        .arg(report.foreign));
    if (!report.refused.isEmpty()) {
        say(stderr, QStringLiteral("Правила реестра не принимают учеников (%1):").arg(report.refused.size()));
        for (const QString &line : report.refused)
            say(stderr, QStringLiteral("  ") + line);
    }
}

} // namespace

// Returns 0 for a register in order and 1 for one that is not, unless --recover is given, when
// recoverInto decides. An error or a signal during the check of a file ends the command before any
// recovery.
int checkCommand(const CommandLine &cmd)
{
    const bool onServer = !cmd.database.isEmpty();
    if (!onServer && !QFileInfo::exists(RegisterSchema::kRegisterFile)) {
        say(stderr, QStringLiteral("Файл «%1» не найден в папке «%2».")
                        .arg(RegisterSchema::kRegisterFile, QDir::toNativeSeparators(QDir::currentPath())));
        return 1;
    }
    RegisterCheck::Report report;
    if (onServer) {
        report = serverReport(cmd.database);
    } else {
        // Lives only as long as this branch, so it is gone before recoverInto makes its own.
        const StopSignals stop;
        try {
            // Relative: the working folder's name need not be valid text.
            LeftoverJournal::rollBack(RegisterSchema::kRegisterFile);
            report = RegisterCheck::file(RegisterSchema::kRegisterFile, RegisterCheck::Of::Register,
                                         [] { return !StopSignals::asked(); });
        } catch (const DbError &e) {
            if (StopSignals::asked())
                return StopSignals::report(QStringLiteral("Реестр не проверен"));
            say(stderr, QStringLiteral("Реестр не проверен. %1.").arg(e.text()));
            return 1;
        }
    }
    // With --recover a register in order still gives 0 and no new file, as there is nothing to
    // save from damage.
    if (report.inOrder()) {
        say(stdout, QStringLiteral("Реестр в порядке: %1.").arg(pupilsCounted(report.pupils)));
        if (!cmd.recoverFile.isEmpty())
            say(stdout, QStringLiteral("Реестр цел; новый реестр не сохранён: для этого есть --backup ФАЙЛ."));
        return 0;
    }
    // A register can be whole and yet not in order, by holding foreign content or pupils the rules
    // refuse; otherwise the report names a problem.
    if (report.whole()) {
        sayWhatIsNotInOrder(report);
    } else {
        say(stderr, QStringLiteral("Реестр не в порядке. %1.").arg(report.problem));
        if (!report.details.isEmpty())
            say(stderr, report.details);
        if (report.indexesOnly)
            say(stderr, QStringLiteral("Ученики целы (%1): повреждены только индексы поиска, и поиск может находить не "
                                       "всех. Окно программы построит их заново, когда откроет реестр.")
                            .arg(pupilsCounted(report.pupils)));
    }
    // A server does not get past this line with options that BackupOptions::parse accepted, since
    // it refuses --recover together with --database.
    if (cmd.recoverFile.isEmpty())
        return 1;
    return recoverInto(cmd.recoverFile);
}

// pupil-register --check and --check --recover FILE, run as a user runs
// them: an intact register counted, flipped bytes in a page of pupils
// noticed, and what SQLite can still read of a damaged file saved into a
// new register, the damaged file left as it is: soon and in little memory
// whatever its numbers, every value in its own field whatever the file's
// schema calls it, numbered on above the damaged register's numbers, and
// nothing left when stopped.

#include "data/schema/RegisterSchema.h"
#include "support/Damage.h"
#include "support/OtherProgram.h"
#include "support/ProgramRun.h"
#include "support/RunningProgram.h"
#include "support/SignalMask.h"
#include "support/StoredRegister.h"
#include "support/TestRegister.h"
#include "support/WorkDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <limits>

namespace {

// What every pupil of a file gives when looked up by its № alone, each
// in a statement of its own: what a recovery must save.
QList<QVariantList> readableByNumber(const QString &file, const QList<qlonglong> &numbers)
{
    QList<QVariantList> readable;
    OtherProgram other(file);
    for (const qlonglong n : numbers) {
        const QList<QVariantList> row = other.rows(QStringLiteral("select * from BD where № = ?"), {n});
        if (!row.isEmpty())
            readable << row.first();
    }
    return readable;
}

QList<qlonglong> oneTo(qlonglong last)
{
    QList<qlonglong> numbers;
    for (qlonglong n = 1; n <= last; ++n)
        numbers << n;
    return numbers;
}

// Pupils given numbers of their own, beside the register's 1 to N.
void addNumbered(const QString &file, const QList<qlonglong> &numbers)
{
    OtherProgram other(file);
    for (const qlonglong n : numbers)
        QVERIFY2(other.exec(QStringLiteral("insert into BD (№, Фамилия, Имя, Город) values (cast(? as integer), "
                                           "'Далёкий', 'Пётр', 'Тверь')"),
                            {n}),
                 qPrintable(other.error()));
}

// The program run as a user runs it, its resident memory looked at every
// few milliseconds from outside: killed as soon as it passes the limit, or
// when it has not ended in time. (What the system counts for a child at
// its end includes the memory of the test it was forked from.)
struct WatchedRun {
    bool ended = false;
    int exitCode = -1;
    qint64 peakKb = 0; // the most resident memory seen
    QString out, err;
};

// The most resident memory the program has had so far, once it runs.
qint64 residentPeakKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    if (lines.isEmpty() || lines.first().simplified() != "Name: pupil-register")
        return 0;
    for (const QByteArray &line : lines)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

WatchedRun runWatched(const QString &workDir, const QStringList &arguments, qint64 limitKb, int timeoutMs)
{
    WatchedRun r;
    RunningProgram p(workDir, arguments);
    QElapsedTimer t;
    t.start();
    while (!(r.ended = p.waitForEnd(10))) {
        r.peakKb = std::max(r.peakKb, residentPeakKb(p.pid()));
        if (t.elapsed() > timeoutMs || r.peakKb > limitKb)
            return r;
    }
    r.exitCode = p.crashed() ? -1 : p.exitCode();
    r.out = p.out();
    r.err = p.err();
    return r;
}

const QString kSaved = QStringLiteral("спасённый.mdb");

} // namespace

class CheckCommandTest : public QObject {
    Q_OBJECT

private slots:
    void intactRegister_countedExitZero_data();
    void intactRegister_countedExitZero();
    void flippedBytes_noticedExitOne();
    void recover_keepsEveryRowSQLiteCanRead();
    void recover_listsRowsTheRulesRefuse();
    void recover_refusesExistingFile();
    void recover_farNumbers_soonAndInLittleMemory_data();
    void recover_farNumbers_soonAndInLittleMemory();
    void recover_cellNumberDamaged_noReadablePupilLost();
    void recover_damagedSchema_valuesByPlace_data();
    void recover_damagedSchema_valuesByPlace();
    void recover_numbersOnAboveTheDamagedRegister_data();
    void recover_numbersOnAboveTheDamagedRegister();
    void recover_nothingToSave_saidAndNoFile_data();
    void recover_nothingToSave_saidAndNoFile();
    void recover_stopped_leavesNothing();
};

// The counts cover the Russian plural forms: 1 and 21 take "ученик", 3 takes "ученика", 0 and 12
// take "учеников". Twelve is there because a rule looking at the last digit alone would treat it
// like 2.
void CheckCommandTest::intactRegister_countedExitZero_data()
{
    QTest::addColumn<int>("pupils");
    QTest::addColumn<QString>("said");
    QTest::newRow("none") << 0 << "Реестр в порядке: 0 учеников.";
    QTest::newRow("one") << 1 << "Реестр в порядке: 1 ученик.";
    QTest::newRow("three") << 3 << "Реестр в порядке: 3 ученика.";
    QTest::newRow("twelve") << 12 << "Реестр в порядке: 12 учеников.";
    QTest::newRow("twenty-one") << 21 << "Реестр в порядке: 21 ученик.";
}

void CheckCommandTest::intactRegister_countedExitZero()
{
    QFETCH(int, pupils);
    QFETCH(QString, said);
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(pupils);
    QTemporaryDir dir;
    const bool server = TestRegister::onPostgres();
    // Without --database the program looks for the register in its working directory, so on SQLite
    // it has to run in the register's own folder.
    const QString workDir = server ? dir.path() : QFileInfo(reg.connectionString()).absolutePath();
    const ProgramRun run = ProgramRun::of(
        workDir, server ? QStringList{"--check", "--database", reg.connectionString()} : QStringList{"--check"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outText(), said);
}

void CheckCommandTest::flippedBytes_noticedExitOne()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    Damage::flipPupilPage(wd.registerPath());
    const ProgramRun run = ProgramRun::of(wd.path(), {"--check"});
    QCOMPARE(run.exitCode, 1);
    // In Russian; SQLite's own words on the lines after, for whoever helps.
    QVERIFY2(run.err.startsWith(QStringLiteral("Реестр не в порядке. Файл «База.mdb» повреждён: часть его страниц не "
                                               "читается.\n")),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("\nPage ")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

void CheckCommandTest::recover_keepsEveryRowSQLiteCanRead()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    // One pupil with NULLs and empty texts, which must stay apart.
    StoredRegister{wd.registerPath()}.run(
        QStringLiteral("update BD set Отчество = NULL, Класс = '' where № = 2999"));
    Damage::flipPupilPage(wd.registerPath(), 3);
    // Taken after the damage and before anything reads the file, so the later comparison covers
    // the recovery as well as the test's own lookups.
    const QByteArray damaged = wd.fileHash();
    // What SQLite can read: every pupil looked up by its №.
    QList<QVariantList> readable;
    for (int n = 1; n <= 3000; ++n) {
        // A new connection for each number keeps an error met at one pupil from affecting the next
        // lookup.
        OtherProgram file(wd.registerPath());
        // Looking pupils up one by one gets past the damage, where a single scan of the table
        // could stop at the first bad page and miss the pupils after it.
        const QList<QVariantList> row = file.rows(QStringLiteral("select * from BD where № = ?"), {n});
        if (file.error().isEmpty() && !row.isEmpty())
            readable << row.first();
    }
    // Guards the test itself: fewer than 3000 means the damage did cost pupils, more than 2000
    // that plenty are left to compare.
    QVERIFY(readable.size() > 2000 && readable.size() < 3000);

    const QString saved = wd.path() + QStringLiteral("/спасённый.mdb");
    const ProgramRun run = ProgramRun::of(wd.path(), {"--check", "--recover", saved});
    // Saving succeeded, so the result is 0 even though the register is damaged; --check alone
    // gives 1 for such a file.
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.startsWith(QStringLiteral("Реестр не в порядке.")), qPrintable(run.err));
    QCOMPARE(run.outText(), QStringLiteral("В новый реестр «%1» сохранено учеников: %2. Повреждённый файл «База.mdb» не "
                                           "изменён.")
                                .arg(saved)
                                .arg(readable.size()));
    OtherProgram file(saved);
    // The lookups ran from № 1 to 3000, so sorting by № puts the saved rows in the same order as
    // the list.
    QCOMPARE(file.rows(QStringLiteral("select * from BD order by №")), readable);
    QCOMPARE(file.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(wd.fileHash(), damaged);
    // A register the program opens and checks whole.
    QCOMPARE(ProgramRun::of(wd.path(), {"--restore", saved, "--yes"}).exitCode, 0);
    const ProgramRun check = ProgramRun::of(wd.path(), {"--check"});
    QCOMPARE(check.exitCode, 0);
    QVERIFY2(check.outText().startsWith(QStringLiteral("Реестр в порядке: %1 ").arg(readable.size())),
             qPrintable(check.outText()));
}

void CheckCommandTest::recover_listsRowsTheRulesRefuse()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    // Values the register's rules never let in, written by a program that
    // set the rules aside.
    {
        OtherProgram other(wd.registerPath());
        // SQLite applies this setting to the one connection only; the table keeps its rules, and
        // the program still meets them when it saves.
        QVERIFY(other.exec(QStringLiteral("pragma ignore_check_constraints = 1")));
        // February has no 31st day: the text has the form of a date but names none.
        QVERIFY(other.exec(QStringLiteral("update BD set [Дата рождения] = '31.02.2010' where № = 7")));
        // 51 characters, one more than the limit of 50 that the expected message names.
        QVERIFY(other.exec(QStringLiteral("update BD set Класс = ? where № = 8"), {QString(51, u'Я')}));
    }
    Damage::flipPupilPage(wd.registerPath(), 5);
    const QString saved = wd.path() + QStringLiteral("/спасённый.mdb");
    const ProgramRun run = ProgramRun::of(wd.path(), {"--check", "--recover", saved});
    QCOMPARE(run.exitCode, 0);
    // The first line is skipped because its number of saved pupils depends on what the damage
    // cost; the list of refused rows must match to the last line.
    QCOMPARE(run.out.mid(1), (QStringList{
                                  "Не приняты правилами реестра (2):",
                                  "  № 7: " + RegisterSchema::notDateMessage(QStringLiteral("Дата рождения")),
                                  "  № 8: " + RegisterSchema::tooLongMessage(QStringLiteral("Класс"), 50),
                              }));
    OtherProgram file(saved);
    QCOMPARE(file.value(QStringLiteral("select count(*) from BD where № in (7, 8)")).toInt(), 0);
}

void CheckCommandTest::recover_refusesExistingFile()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    Damage::flipPupilPage(wd.registerPath());
    const QString taken = wd.path() + QStringLiteral("/занято.mdb");
    QFile f(taken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("своё");
    f.close();
    const ProgramRun run = ProgramRun::of(wd.path(), {"--check", "--recover", taken});
    // Unlike a recovery that saved its file, one that could not gives 1.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Файл «%1» уже существует; ничего не сохранено, файл не изменён.").arg(taken)),
             qPrintable(run.err));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("своё"));
    // Nothing but the register and the file that was already there: no half-written copy remains.
    QCOMPARE(folderContents(wd.path()), (QStringList{"База.mdb", "занято.mdb"}));
}

void CheckCommandTest::recover_farNumbers_soonAndInLittleMemory_data()
{
    QTest::addColumn<QList<qlonglong>>("far"); // numbers given beside 1 to 3000
    QTest::addColumn<bool>("edges"); // the pages of the lowest and highest numbers damaged, else one between
    const QList<qlonglong> nearTop{9'000'000'000'000'000'000};
    const QList<qlonglong> extremes{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), -5};
    QTest::newRow("one near 2^63, a page between") << nearTop << false;
    QTest::newRow("one near 2^63, the first and last pages") << nearTop << true;
    QTest::newRow("the largest and smallest numbers, a page between") << extremes << false;
    QTest::newRow("the largest and smallest numbers, the first and last pages") << extremes << true;
}

// However far apart the numbers lie, the work is the file's: a recovery
// that looked for every number up to the highest grew to gigabytes and
// never ended. With the first and last pages gone no walk from either end
// gets anywhere, and the pupils between are found by probing.
void CheckCommandTest::recover_farNumbers_soonAndInLittleMemory()
{
    QFETCH(QList<qlonglong>, far);
    QFETCH(bool, edges);
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    addNumbered(wd.registerPath(), far);
    if (edges)
        Damage::flipFirstAndLastPupilPages(wd.registerPath());
    else
        Damage::flipPupilPage(wd.registerPath(), 40);
    QList<qlonglong> numbers = oneTo(3000) + far;
    std::sort(numbers.begin(), numbers.end());
    const QList<QVariantList> readable = readableByNumber(wd.registerPath(), numbers);
    QVERIFY(readable.size() > 2800 && readable.size() < 3000);

    constexpr qint64 kLimitKb = 512 * 1024;
    const WatchedRun run = runWatched(wd.path(), {"--check", "--recover", kSaved}, kLimitKb, 60000);
    QVERIFY2(run.ended, qPrintable(QStringLiteral("killed, %1 KB resident").arg(run.peakKb)));
    QVERIFY2(run.peakKb <= kLimitKb, qPrintable(QStringLiteral("%1 KB resident").arg(run.peakKb)));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.section(u'\n', 0, 0), QStringLiteral("В новый реестр «%1» сохранено учеников: %2. Повреждённый файл "
                                                           "«База.mdb» не изменён.")
                                                .arg(kSaved)
                                                .arg(readable.size()));
    QCOMPARE(OtherProgram(wd.path() + u'/' + kSaved).rows(QStringLiteral("select * from BD order by №")), readable);
}

// A cell whose number was damaged into one far ahead: a walk that took it
// as it came would count every number up to it as read, and lose the
// pupils after it that the walk from the top, stopped by a damaged page
// above, never reached; and save the cell's pupil under a № not its own.
// (A walk reads some of that page's pupils that looking up their numbers
// no longer finds.)
void CheckCommandTest::recover_cellNumberDamaged_noReadablePupilLost()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    QMap<QString, QVariantList> pupils; // by №
    for (const QVariantList &row : OtherProgram(wd.registerPath()).rows(QStringLiteral("select * from BD")))
        pupils.insert(row.first().toString(), row);
    Damage::renumberPupilCell(wd.registerPath(), 40, 5);
    Damage::flipPupilPage(wd.registerPath(), 60);
    const QList<QVariantList> readable = readableByNumber(wd.registerPath(), oneTo(16383));
    QVERIFY(readable.size() > 2900 && readable.size() < 3000);

    const ProgramRun run = ProgramRun::of(wd.path(), {"--check", "--recover", kSaved});
    QCOMPARE(run.exitCode, 0);
    const QList<QVariantList> saved = OtherProgram(wd.path() + u'/' + kSaved).rows(QStringLiteral("select * from BD"));
    for (const QVariantList &row : saved)
        QVERIFY2(pupils.value(row.first().toString()) == row, qPrintable(QStringLiteral("№ %1 saved with another pupil's values")
                                                                  .arg(row.first().toString())));
    for (const QVariantList &row : readable)
        QVERIFY2(saved.contains(row), qPrintable(QStringLiteral("№ %1 lost").arg(row.first().toString())));
}

void CheckCommandTest::recover_damagedSchema_valuesByPlace_data()
{
    // As the table's definition writes them, and as a byte changed there
    // makes them.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("damaged");
    QTest::newRow("Город named Горол") << QByteArray("\"Город\" TEXT") << QByteArray("\"Горол\" TEXT");
    QTest::newRow("Дата рождения named Дата рождению")
        << QByteArray("\"Дата рождения\" TEXT") << QByteArray("\"Дата рождению\" TEXT");
    // A definition SQLite cannot read at all leaves out what it defines,
    // here a search index, never table BD.
    QTest::newRow("an index's definition unreadable") << QByteArray("CREATE INDEX") << QByteArray("CREATE INDEY");
}

// A column the file's schema names otherwise still holds its own values:
// taken by name, a city read as the text «Город» in every row, and every
// birth date as «Дата рождения», which the rules refused.
void CheckCommandTest::recover_damagedSchema_valuesByPlace()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, damaged);
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(1360);
    const QList<QVariantList> pupils = OtherProgram(wd.registerPath()).rows(QStringLiteral("select * from BD order by №"));
    Damage::changeText(wd.registerPath(), written, damaged);

    const ProgramRun run = ProgramRun::of(wd.path(), {"--check", "--recover", kSaved});
    QVERIFY2(run.err.startsWith(QStringLiteral("Реестр не в порядке.")), qPrintable(run.err));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outText(), QStringLiteral("В новый реестр «%1» сохранено учеников: 1360. Повреждённый файл «База.mdb» не "
                                           "изменён.")
                                .arg(kSaved));
    OtherProgram saved(wd.path() + u'/' + kSaved);
    QCOMPARE(saved.rows(QStringLiteral("select * from BD order by №")), pupils);
    QCOMPARE(saved.value(QStringLiteral("select count(*) from BD where Город = 'Город'")).toInt(), 0);
}

void CheckCommandTest::recover_numbersOnAboveTheDamagedRegister_data()
{
    QTest::addColumn<bool>("sequenceReadable");
    QTest::addColumn<int>("next"); // the № the next pupil added gets
    QTest::newRow("the highest № given still read") << true << 3001;
    QTest::newRow("the highest № given unreadable: above the pupils found") << false << 2991;
}

// The last ten pupils given a № were deleted: a recovered register that
// numbered on from the pupils it found would give their numbers again.
void CheckCommandTest::recover_numbersOnAboveTheDamagedRegister()
{
    QFETCH(bool, sequenceReadable);
    QFETCH(int, next);
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    StoredRegister{wd.registerPath()}.run(QStringLiteral("delete from BD where № > 2990"));
    Damage::flipPupilPage(wd.registerPath(), 20);
    if (!sequenceReadable)
        Damage::flipLeafPage(wd.registerPath(), "sqlite_sequence", 0);

    const ProgramRun run = ProgramRun::of(wd.path(), {"--check", "--recover", kSaved});
    QCOMPARE(run.exitCode, 0);
    const QString saved = wd.path() + u'/' + kSaved;
    StoredRegister{saved}.add({{"Новикова", "Анна", "", "", "5А", "", "", "", ""}});
    QCOMPARE(OtherProgram(saved).value(QStringLiteral("select max(№) from BD")).toInt(), next);
}

void CheckCommandTest::recover_nothingToSave_saidAndNoFile_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("said"); // why, after «Новый реестр не сохранён.»
    QTest::newRow("the table's root page") << "root" << "В файле «База.mdb» не удалось прочитать ни одного ученика.";
    QTest::newRow("a column more in the table's definition")
        << "column" << "В таблице BD файла «База.mdb» столбцов 11, а в реестре их 10: какое значение к какому полю "
                       "относится, не узнать.";
}

void CheckCommandTest::recover_nothingToSave_saidAndNoFile()
{
    QFETCH(QString, damage);
    QFETCH(QString, said);
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    if (damage == u"root") {
        Damage::flipTableRoot(wd.registerPath());
    } else {
        OtherProgram other(wd.registerPath());
        QVERIFY(other.exec(QStringLiteral("pragma writable_schema = 1")));
        QVERIFY(other.exec(QStringLiteral("update sqlite_master set sql = substr(sql, 1, length(sql) - 2) || "
                                          "', \"Лишнее\" TEXT' || char(10) || ')' where name = 'BD'")));
    }
    const QStringList before = folderContents(wd.path());

    const ProgramRun run = ProgramRun::of(wd.path(), {"--check", "--recover", kSaved});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err.section(u'\n', -2, -2), QStringLiteral("Новый реестр не сохранён. ") + said);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(folderContents(wd.path()), before);
}

// A recovery of many pupils, one of them numbered near 2^63, stopped as
// soon as it has begun (it notes stop signals from then on): it ends at
// once, leaving neither the new register nor its hidden file, and runs
// through when started again.
void CheckCommandTest::recover_stopped_leavesNothing()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(100000);
    addNumbered(wd.registerPath(), {9'000'000'000'000'000'000});
    Damage::flipPupilPage(wd.registerPath(), 500);
    const QStringList before = folderContents(wd.path());
    {
        RunningProgram p(wd.path(), {"--check", "--recover", kSaved});
        // Once the check is over and the new register is being written.
        const auto recovering = [&] {
            return !QDir(wd.path()).entryList({u'.' + kSaved + QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty();
        };
        QVERIFY(QTest::qWaitFor([&] { return !p.isRunning() || (catchesSignal(p.pid(), SIGTERM) && recovering()); },
                                30000));
        QVERIFY2(p.isRunning(), "the recovery ended before it could be stopped");
        p.send(SIGTERM);
        QVERIFY2(p.waitForEnd(30000), "the recovery went on after SIGTERM");
        QVERIFY(!p.crashed());
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        QCOMPARE(p.err().section(u'\n', -2),
                 QStringLiteral("Новый реестр не сохранён: работа остановлена сигналом SIGTERM. В папке «%1» ничего не "
                                "оставлено, команду можно повторить.\n")
                     .arg(wd.path()));
        QCOMPARE(p.out(), QString());
    }
    QCOMPARE(folderContents(wd.path()), before);
    QCOMPARE(ProgramRun::of(wd.path(), {"--check", "--recover", kSaved}).exitCode, 0);
}

QTEST_GUILESS_MAIN(CheckCommandTest)
#include "tst_checkcommand.moc"

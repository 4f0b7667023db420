// What `--new-register` and `--import-access` leave in the working folder
// when they are stopped midway: by Ctrl+C or SIGTERM nothing at all, and a
// retry works; killed outright, the hidden file they were building, which
// the next run removes, unless a running program still holds it. A write
// that fails names the register, not the hidden file.

#include "support/FullPipe.h"
#include "support/JetFixture.h"
#include "support/OtherProgram.h"
#include "support/ProcessWait.h"
#include "support/ProgramRun.h"
#include "support/RunningProgram.h"
#include "support/TestPlatform.h"
#include "platform/OpenFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString kRegister = QStringLiteral("База.mdb");
// The journal of a register being built: pupils are being written.
const QString kBuildingJournal = QStringLiteral("^\\.База\\.mdb\\.[A-Za-z0-9]{6}-journal$");
const QString kBuilding = QStringLiteral("^\\.База\\.mdb\\.[A-Za-z0-9]{6}$");
const QString kBuildingOrJournal = QStringLiteral("^\\.База\\.mdb\\.[A-Za-z0-9]{6}(-journal)?$");
const QString kAccess = QStringLiteral("Старая база.mdb");
// 12 × 3001 pupils: long enough to be stopped midway (written in bulk,
// pupils go in fast), about a second whole.
constexpr int kAccessCopies = 3000;

// A folder with an Access register in it, large unless asked otherwise.
struct Folder {
    explicit Folder(int copies = kAccessCopies) : pupilsInAccess(12 * (copies + 1))
    {
        QVERIFY(dir.isValid());
        JetFixture::makeLarge(dir.filePath(kAccess), copies);
    }
    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return dir.filePath(name); }
    QStringList contents() const { return folderContents(dir.path()); }
    int pupils() const
    {
        OtherProgram db(file(kRegister));
        return db.value(QStringLiteral("select count(*) from BD")).toInt();
    }
    QString integrity() const
    {
        OtherProgram db(file(kRegister));
        return db.value(QStringLiteral("pragma integrity_check")).toString();
    }

    QTemporaryDir dir;
    int pupilsInAccess;
};

// The command line of a command, run in the folder; a new register made
// with demoPupils made-up pupils.
QStringList commandLine(const QString &command, const Folder &f, int demoPupils)
{
    if (command == u"import")
        return {QStringLiteral("--import-access"), f.file(kAccess)};
    return {QStringLiteral("--new-register"), QStringLiteral("--demo"), QString::number(demoPupils)};
}

int pupilsExpected(const QString &command, const Folder &f, int demoPupils)
{
    return command == u"import" ? f.pupilsInAccess : demoPupils;
}

// Starts a command that runs long and stops it while the pupils are being
// written.
void stopMidway(RunningProgram &p, int signo)
{
    // The journal of the hidden register is there while pupils are written
    // into it, and the program notes a stop before it makes the register.
    QVERIFY2(p.waitForFile(kBuildingJournal), "the program ended before it was writing pupils");
    QVERIFY2(p.isRunning(), "the program ended before it was stopped");
    p.send(signo);
    QVERIFY(p.waitForEnd());
}

// The contents of a folder once the register is made in it.
QStringList withRegister(QStringList contents)
{
    contents << kRegister;
    contents.sort();
    return contents;
}

// A file of the given bytes.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class LeftoversTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { JetFixture::requireFixtures(); }
    void stopped_leavesNothing_retryWorks_data();
    void stopped_leavesNothing_retryWorks();
    void stoppedOnceDone_saysDoneExitsWithTheSignal_data();
    void stoppedOnceDone_saysDoneExitsWithTheSignal();
    void killed_nextRunRemovesWhatWasLeft_data();
    void killed_nextRunRemovesWhatWasLeft();
    void leftovers_onlyThoseNobodyHoldsRemoved_data();
    void leftovers_onlyThoseNobodyHoldsRemoved();
    void fileThatCannotGrow_namesTheRegister_data();
    void fileThatCannotGrow_namesTheRegister();
};

void LeftoversTest::stopped_leavesNothing_retryWorks_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signo");
    QTest::addColumn<QString>("line"); // on standard error
    const QString stopped = QStringLiteral("%1: работа остановлена сигналом %2. В папке «%3» ничего не оставлено, "
                                           "команду можно повторить.\n");
    const QString newRegister = QStringLiteral("Новый реестр не создан");
    const QString import = QStringLiteral("Ученики не перенесены");
    QTest::newRow("new register, Ctrl+C") << "new register" << SIGINT << stopped.arg(newRegister, "SIGINT (Ctrl+C)");
    QTest::newRow("new register, SIGTERM") << "new register" << SIGTERM << stopped.arg(newRegister, "SIGTERM");
    QTest::newRow("import, Ctrl+C") << "import" << SIGINT << stopped.arg(import, "SIGINT (Ctrl+C)");
    QTest::newRow("import, SIGTERM") << "import" << SIGTERM << stopped.arg(import, "SIGTERM");
}

void LeftoversTest::stopped_leavesNothing_retryWorks()
{
    QFETCH(QString, command);
    QFETCH(int, signo);
    QFETCH(QString, line);
    Folder f;
    const QStringList before = f.contents();

    {
        // Far more pupils than it has time for.
        RunningProgram p(f.path(), commandLine(command, f, 200000));
        stopMidway(p, signo);
        QVERIFY(!p.crashed());
        QCOMPARE(p.exitCode(), 128 + signo);
        QCOMPARE(p.err().section(u'\n', -2), line.arg(f.path()));
        QCOMPARE(p.out(), QString());
    }
    QCOMPARE(f.contents(), before);

    const ProgramRun again = ProgramRun::of(f.path(), commandLine(command, f, 20));
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(f.contents(), withRegister(before));
    QCOMPARE(f.pupils(), pupilsExpected(command, f, 20));
}

void LeftoversTest::stoppedOnceDone_saysDoneExitsWithTheSignal_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("done"); // how the line on standard error begins
    QTest::addColumn<QString>("said"); // what standard output begins with
    QTest::newRow("new register") << "new register" << "Реестр «%1» уже создан" << "Создан реестр %1";
    QTest::newRow("import") << "import" << "Ученики уже перенесены в реестр «%1»" << "Ученики перенесены из";
}

// A stop that comes once the register has its name cannot undo the work:
// the program says it is done, and ends as stopped. Held where it reports
// the work done, by a standard output nobody reads yet.
void LeftoversTest::stoppedOnceDone_saysDoneExitsWithTheSignal()
{
    QFETCH(QString, command);
    QFETCH(QString, done);
    QFETCH(QString, said);
    Folder f(20);
    const QString registerPath = QDir::toNativeSeparators(f.file(kRegister));
    FullPipe out;
    QVERIFY(out.isValid());
    RunningProgram p(f.path(), commandLine(command, f, 20), [&out] { out.becomeStandardOutput(); });
    QVERIFY2(p.waitForFile(QStringLiteral("^База\\.mdb$")), "the program ended before the register had its name");
    QVERIFY2(ProcessWait::heldOnStandardOutput(p), "the program did not wait on its standard output");

    p.send(SIGTERM);
    QByteArray shown = out.readWhile([&] { return p.isRunning(); });
    QVERIFY(p.waitForEnd());
    shown += out.read();

    QVERIFY(!p.crashed());
    QCOMPARE(p.exitCode(), 128 + SIGTERM);
    QCOMPARE(p.err().section(u'\n', -2),
             done.arg(registerPath) + QStringLiteral(": сигнал SIGTERM пришёл, когда отменить сделанное было уже нельзя.\n"));
    QVERIFY2(QString::fromUtf8(shown).startsWith(said.arg(registerPath)), shown.constData());
    QCOMPARE(f.integrity(), QStringLiteral("ok"));
    QCOMPARE(f.pupils(), pupilsExpected(command, f, 20));
}

void LeftoversTest::killed_nextRunRemovesWhatWasLeft_data()
{
    QTest::addColumn<QString>("killed");
    QTest::addColumn<QString>("next");
    QTest::newRow("new register killed, made again") << "new register" << "new register";
    QTest::newRow("new register killed, then an import") << "new register" << "import";
    QTest::newRow("import killed, made again") << "import" << "import";
    QTest::newRow("import killed, then a new register") << "import" << "new register";
}

void LeftoversTest::killed_nextRunRemovesWhatWasLeft()
{
    QFETCH(QString, killed);
    QFETCH(QString, next);
    Folder f;
    const QStringList before = f.contents();
    {
        RunningProgram p(f.path(), commandLine(killed, f, 200000));
        stopMidway(p, TestPlatform::kKill);
        QVERIFY(p.crashed());
    }
    // What a kill leaves: the hidden file, with its journal unless the kill
    // came between two transactions; never "База.mdb".
    QStringList left = f.contents();
    for (const QString &name : before)
        left.removeOne(name);
    QVERIFY2(!left.filter(QRegularExpression(kBuilding)).isEmpty(), qPrintable(left.join(u' ')));
    QCOMPARE(left.filter(QRegularExpression(kBuildingOrJournal)), left);

    const ProgramRun r = ProgramRun::of(f.path(), commandLine(next, f, 20));

    QCOMPARE(r.exitCode, 0);
    QCOMPARE(f.contents(), withRegister(before));
    QCOMPARE(f.integrity(), QStringLiteral("ok"));
    QCOMPARE(f.pupils(), pupilsExpected(next, f, 20));
}

void LeftoversTest::leftovers_onlyThoseNobodyHoldsRemoved_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("new register") << "new register";
    QTest::newRow("import") << "import";
}

void LeftoversTest::leftovers_onlyThoseNobodyHoldsRemoved()
{
    QFETCH(QString, command);
    const Folder f(0);
    // Left by killed runs: a register being built with its journal, and a
    // journal whose register was already removed.
    const QStringList removed{".База.mdb.Ab12Cd", ".База.mdb.Ab12Cd-journal", ".База.mdb.Ab12Cd-wal",
                              ".База.mdb.Ab12Cd-shm", ".База.mdb.zZ09yY-journal"};
    for (const QString &name : removed)
        write(f.file(name), "SQLite format 3");
    // Built by a program running now, which holds it.
    const QStringList held{".База.mdb.Held01", ".База.mdb.Held01-journal"};
    for (const QString &name : held)
        write(f.file(name), "SQLite format 3");
    Platform::OpenFile holder = Platform::OpenFile::openExisting(f.file(held.first()));
    QVERIFY(holder.isOpen());
    QCOMPARE(holder.tryLock(), Platform::OpenFile::Lock::Taken);
    // Not of the pattern, or no file: none of them is touched.
    const QStringList others{".База.mdb.Ab12", ".База.mdb.Ab12Cd7", ".База.mdb.Ab12Cd.bak", "База.mdb.Ab12Cd",
                             ".Другая.mdb.Ab12Cd", ".база.mdb.Ab12Cd", "target"};
    for (const QString &name : others)
        write(f.file(name), "чужой файл");
    QVERIFY(QDir(f.path()).mkdir(QStringLiteral(".База.mdb.Dir123")));
    QVERIFY(QFile::link(f.file(QStringLiteral("target")), f.file(QStringLiteral(".База.mdb.Lnk123"))));
    QStringList expected = f.contents();
    for (const QString &name : removed)
        expected.removeOne(name);
    expected = withRegister(expected);

    const ProgramRun r = ProgramRun::of(f.path(), commandLine(command, f, 5));
    holder.close();

    QCOMPARE(r.exitCode, 0);
    QCOMPARE(f.contents(), expected);
    QFile target(f.file(QStringLiteral("target")));
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("чужой файл"));
}

void LeftoversTest::fileThatCannotGrow_namesTheRegister_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    const QString failed = QStringLiteral("Ошибка чтения или записи файла «База.mdb».\n");
    QTest::newRow("new register") << "new register" << failed;
    QTest::newRow("import") << "import" << QStringLiteral("Ученики не перенесены. %1").arg(failed);
}

void LeftoversTest::fileThatCannotGrow_namesTheRegister()
{
    QFETCH(QString, command);
    QFETCH(QString, message);
    Folder f;
    const QStringList before = f.contents();
    {
        // No file may grow past some 100 KB, as the system's file size
        // limit stops it: the write that would fails.
        RunningProgram p(f.path(), commandLine(command, f, 3000), [] { TestPlatform::limitFileSizeInChild(100001); });
        QVERIFY(p.waitForEnd());
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(p.err().section(u'\n', -2), message);
    }
    QCOMPARE(f.contents(), before);
}

QTEST_GUILESS_MAIN(LeftoversTest)
#include "tst_leftovers.moc"

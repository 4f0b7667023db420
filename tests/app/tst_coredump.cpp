// A crash of the program leaves no core file, which would carry a server's
// password and every pupil's data in clear text, even where the user
// allows core files (ulimit -c unlimited); and other processes of the same
// user cannot read its memory.

#include "data/files/PupilGenerator.h"
#include "data/engines/sqlite/SqliteEngine.h"

#include "support/ProcessWait.h"
#include "support/SignalMask.h"
#include "support/TestPlatform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class CoreDumpTest : public QObject {
    Q_OBJECT

private slots:
    void crash_leavesNoCore_data();
    void crash_leavesNoCore();
    void memory_closedToOtherProcessesOfTheUser();
};

void CoreDumpTest::crash_leavesNoCore_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("busyWith"); // a file that shows the program at work, or none
    QTest::newRow("the window on a register") << QStringList{} << QString();
    QTest::newRow("a new register being filled")
        << QStringList{"--new-register", "--demo", "200000"} << QStringLiteral("^\\.База\\.mdb\\.[A-Za-z0-9]{6}-journal$");
}

void CoreDumpTest::crash_leavesNoCore()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, busyWith);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (arguments.isEmpty()) {
        const QString file = dir.filePath(QStringLiteral("База.mdb"));
        SqliteEngine::createRegister(file);
        SqliteEngine engine(file);
        PupilGenerator::fill(engine, 50);
    }

    QProcess program;
    program.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    // As after `ulimit -c unlimited` in the user's shell.
    program.setChildProcessModifier([] { TestPlatform::allowCoreDumpsInChild(); });
    program.start(QStringLiteral(PUPIL_EXECUTABLE), arguments);
    QVERIFY(program.waitForStarted());
    const qint64 pid = program.processId();
    QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(pid, SIGTERM), 60000);
    if (busyWith.isEmpty()) {
        // The window on the screen, the pupils read: the program waits for
        // the user.
        QVERIFY(QTest::qWaitFor([&] { return ProcessWait::waitsForEvents(pid); }, 60000));
    } else {
        const QRegularExpression busy(busyWith);
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(busy).isEmpty(),
                                 30000);
    }
    // The process's limit on core files, soft and hard.
    QCOMPARE(TestPlatform::coreLimit(pid), QStringLiteral("0 0"));

    TestPlatform::sendSignal(pid, SIGSEGV);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    const QStringList cores =
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("^core")));
    QVERIFY2(cores.isEmpty(), qPrintable(cores.join(u' ')));
}

// A process that is not dumpable has its /proc files owned by root rather
// than by its user, whom the kernel then refuses its memory (ptrace,
// /proc/<pid>/mem) as it refuses a core dump.
void CoreDumpTest::memory_closedToOtherProcessesOfTheUser()
{
    // Root's own processes are root's anyway: the program runs as an
    // ordinary user.
    const bool root = TestPlatform::runsAsRoot();
    const std::optional<TestPlatform::User> nobody = root ? TestPlatform::nobody() : std::nullopt;
    if (root && !nobody)
        QSKIP("running as root and there is no user 'nobody' to run the program as");
    const TestPlatform::User user = nobody ? *nobody : TestPlatform::currentUser();
    QTemporaryDir dir;
    QVERIFY(TestPlatform::setMode(dir.path(), 0777));
    // The build tree may lie in a folder only its owner enters.
    QTemporaryDir bin;
    const QString copy = bin.filePath(QStringLiteral("pupil-register"));
    QVERIFY(QFile::copy(QStringLiteral(PUPIL_EXECUTABLE), copy));
    QVERIFY(TestPlatform::setMode(bin.path(), 0755));

    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.setChildProcessModifier([=] {
        if (root && !TestPlatform::becomeUser(user))
            std::_Exit(77);
    });
    program.start(copy, {"--new-register", "--demo", "200000"});
    QVERIFY(program.waitForStarted());
    const qint64 pid = program.processId();
    const QRegularExpression busy(QStringLiteral("^\\.База\\.mdb\\.[A-Za-z0-9]{6}-journal$"));
    // The journal comes and goes with each transaction of the fill: once
    // seen, it counts, though it may be gone by the time it is asked again.
    bool seen = false;
    const auto filling = [&] {
        seen = seen || program.state() == QProcess::NotRunning ||
               !QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(busy).isEmpty();
        return seen;
    };
    QTRY_VERIFY_WITH_TIMEOUT(filling(), 30000);
    QVERIFY2(program.state() == QProcess::Running, "the program ended before it was filling the register");

    QVERIFY(TestPlatform::ownedByRoot(pid));
    QVERIFY(user.uid != 0);
    program.kill();
    QVERIFY(program.waitForFinished(60000));
}

QTEST_GUILESS_MAIN(CoreDumpTest)
#include "tst_coredump.moc"

// A crash of the program leaves no core file, which would carry a server's
// password and every pupil's data in clear text, even where the user
// allows core files (ulimit -c unlimited) and where the limit is raised
// from outside; and other processes cannot read its memory.

#include "data/PupilGenerator.h"
#include "data/SqliteEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Whether the process catches the signal (its SigCgt mask in /proc): the
// program is up and holding its register by then.
bool catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The process's limit on core files as /proc shows it: soft and hard.
QString coreLimit(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            return QString::fromLatin1(line.mid(18)).simplified().section(u' ', 0, 1);
    return {};
}

} // namespace

class CoreDumpTest : public QObject {
    Q_OBJECT

private slots:
    void crash_leavesNoCore_data();
    void crash_leavesNoCore();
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
    program.setChildProcessModifier([] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
    });
    program.start(QStringLiteral(PUPIL_EXECUTABLE), arguments);
    QVERIFY(program.waitForStarted());
    const qint64 pid = program.processId();
    QTRY_VERIFY_WITH_TIMEOUT(catches(pid, SIGTERM), 60000);
    if (busyWith.isEmpty()) {
        QTest::qWait(300); // the window on the screen, the pupils read
    } else {
        const QRegularExpression busy(busyWith);
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(busy).isEmpty(),
                                 30000);
    }
    QCOMPARE(coreLimit(pid), QStringLiteral("0 0"));
    // Raised again from outside, where this test may do so: the program
    // still gives the kernel nothing to dump.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    const bool raised = ::prlimit(pid_t(pid), RLIMIT_CORE, &unlimited, nullptr) == 0;
    if (raised)
        QCOMPARE(coreLimit(pid), QStringLiteral("unlimited unlimited"));

    ::kill(pid_t(pid), SIGSEGV);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    const QStringList cores =
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("^core")));
    QVERIFY2(cores.isEmpty(), qPrintable(cores.join(u' ')));
}

QTEST_GUILESS_MAIN(CoreDumpTest)
#include "tst_coredump.moc"

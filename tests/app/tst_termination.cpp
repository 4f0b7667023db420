// SIGTERM (the session ending) and SIGINT (Ctrl+C in the terminal) close the
// built program's window as closing it does: exit code 0, the register
// closed, whether the window is up or an error box is still open at start.

#include "data/engines/sqlite/SqliteEngine.h"
#include "support/ProcessWait.h"
#include "support/SignalMask.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TerminationTest : public QObject {
    Q_OBJECT

private slots:
    void signal_closesWithExitCode0_data();
    void signal_closesWithExitCode0();
};

void TerminationTest::signal_closesWithExitCode0_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("registerThere");
    QTest::newRow("SIGTERM, the window on a register") << int(SIGTERM) << true;
    QTest::newRow("SIGINT, the window on a register") << int(SIGINT) << true;
    QTest::newRow("SIGTERM, the missing register's error box") << int(SIGTERM) << false;
}

void TerminationTest::signal_closesWithExitCode0()
{
    QFETCH(int, signal);
    QFETCH(bool, registerThere);
    QTemporaryDir dir;
    const QString registerPath = dir.filePath(QStringLiteral("База.mdb"));
    if (registerThere)
        SqliteEngine::createRegister(registerPath);

    QProcess program;
    program.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PUPIL_EXECUTABLE), {});
    QVERIFY(program.waitForStarted());
    const qint64 pid = program.processId();
    // The window, or the box, on the screen: the program waits for the user.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return catchesSignal(pid, SIGTERM) && catchesSignal(pid, SIGINT) &&
                   ProcessWait::waitsForEvents(pid);
        },
        60000));

    ::kill(pid_t(pid), signal);
    QVERIFY2(program.waitForFinished(60000), "the program did not end on the signal");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, registerThere ? QStringList{QStringLiteral("База.mdb")} : QStringList{});
}

QTEST_GUILESS_MAIN(TerminationTest)
#include "tst_termination.moc"

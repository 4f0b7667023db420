// The built program started on an X display as a user starts it: from a
// terminal, and as the desktop entry starts it. Either way the window opens
// its register and nothing is printed on standard error.

#include "data/engines/sqlite/SqliteEngine.h"
#include "support/ProcessWait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// An X server of the test's own on a free display.
class Display {
public:
    Display()
    {
        x_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1400x1000x24")});
        if (x_.waitForStarted() && x_.waitForReadyRead(20000))
            name_ = u':' + QString::fromLatin1(x_.readLine().trimmed());
    }
    ~Display()
    {
        x_.terminate();
        x_.waitForFinished();
    }
    QString name() const { return name_ == QLatin1String(":") ? QString() : name_; }

private:
    QProcess x_;
    QString name_;
};

// The arguments the desktop entry starts the program with.
QStringList entryArguments()
{
    QFile entry(QStringLiteral(PUPIL_DESKTOP_ENTRY));
    if (!entry.open(QIODevice::ReadOnly))
        return {QStringLiteral("no desktop entry")};
    for (const QByteArray &line : entry.readAll().split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5)).split(u' ', Qt::SkipEmptyParts).mid(1);
    return {QStringLiteral("no Exec line")};
}

bool holdsOpen(qint64 pid, const QString &file)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == file)
            return true;
    return false;
}

} // namespace

class DesktopStartTest : public QObject {
    Q_OBJECT

private slots:
    void start_opensRegisterSilently_data();
    void start_opensRegisterSilently();
};

void DesktopStartTest::start_opensRegisterSilently_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("from a terminal, the working folder's register") << false;
    QTest::newRow("as the desktop entry starts it, the documents' register") << true;
}

void DesktopStartTest::start_opensRegisterSilently()
{
    QFETCH(bool, fromMenu);
    const Display display;
    QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
    QTemporaryDir home, work, runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString folder = fromMenu ? home.filePath(QStringLiteral("Documents/Реестр учеников")) : work.path();
    QVERIFY(QDir().mkpath(folder));
    const QString registerPath = folder + QStringLiteral("/База.mdb");
    SqliteEngine::createRegister(registerPath);

    QProcess program;
    program.setWorkingDirectory(fromMenu ? home.path() : work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(env);
    const QStringList arguments = fromMenu ? entryArguments() : QStringList();
    if (fromMenu)
        QCOMPARE(arguments, QStringList{QStringLiteral("--from-menu")});
    program.start(QStringLiteral(PUPIL_EXECUTABLE), arguments);
    QVERIFY(program.waitForStarted());

    // The window shown and painted: the program holds its register and
    // waits for the user.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return holdsOpen(program.processId(), registerPath) &&
                   ProcessWait::waitsForEvents(program.processId());
        },
        30000));
    QVERIFY(program.state() == QProcess::Running);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), QString());
    if (fromMenu)
        QCOMPARE(QSettings(home.filePath(QStringLiteral(".config/pupil-register/pupil-register.conf")),
                           QSettings::IniFormat)
                     .value(QStringLiteral("register/folder"))
                     .toString(),
                 folder);
}

QTEST_GUILESS_MAIN(DesktopStartTest)
#include "tst_desktopstart.moc"

#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <csignal>
#include <functional>

#include "support/TestPlatform.h"

// The built program started as a user starts it from a terminal, without a
// display, and left running, so that it can be stopped from outside: a
// signal as Ctrl+C, a shutdown or the kill of a crash sends it.
class RunningProgram {
public:
    // inChild runs in the child before the program starts (a limit set, a
    // user changed); program is the built one unless another copy is named.
    RunningProgram(const QString &workDir, const QStringList &arguments, std::function<void()> inChild = {},
                   const QString &program = QStringLiteral(PUPIL_EXECUTABLE))
        : workDir_(workDir)
    {
        p_.setWorkingDirectory(workDir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        p_.setProcessEnvironment(env);
        if (inChild)
            p_.setChildProcessModifier(std::move(inChild));
        p_.start(program, arguments);
        p_.waitForStarted();
    }
    ~RunningProgram()
    {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished();
        }
    }
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;

    // Waits until a file named so (a pattern of QRegularExpression) is in the
    // working directory; false when the program ended first or in time.
    bool waitForFile(const QString &pattern, int timeoutMs = 30000)
    {
        const QRegularExpression re(pattern);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            for (const QString &name : QDir(workDir_).entryList(QDir::Files | QDir::Hidden))
                if (re.match(name).hasMatch())
                    return true;
            if (p_.state() == QProcess::NotRunning || p_.waitForFinished(5))
                return false;
        }
        return false;
    }

    bool isRunning() const { return p_.state() == QProcess::Running; }
    qint64 pid() const { return p_.processId(); }
    void send(int signo) { TestPlatform::sendSignal(p_.processId(), signo); }

    // Waits for the end, which may have come already; false when it did
    // not come in time.
    bool waitForEnd(int timeoutMs = 60000)
    {
        if (p_.state() != QProcess::NotRunning && !p_.waitForFinished(timeoutMs))
            return false;
        errRead_ += p_.readAllStandardError();
        err_ = QString::fromUtf8(errRead_);
        out_ = QString::fromUtf8(p_.readAllStandardOutput());
        return true;
    }
    // What the program has written on standard error so far, while it runs.
    QString errSoFar()
    {
        errRead_ += p_.readAllStandardError();
        return QString::fromUtf8(errRead_);
    }
    bool crashed() const { return p_.exitStatus() == QProcess::CrashExit; }
    int exitCode() const { return p_.exitCode(); }
    QString err() const { return err_; }
    QString out() const { return out_; }

private:
    QString workDir_;
    QProcess p_;
    QByteArray errRead_;
    QString err_, out_;
};

// Every name in a folder, hidden ones and links included.
inline QStringList folderContents(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

#pragma once

#include <QProcess>
#include <QStringList>

// Runs the built program as a user would from a terminal, without a
// display, and keeps what it printed.
struct ProgramRun {
    int exitCode = -1; // -1: it did not end by itself in time
    QStringList out;   // its standard output, a line each
    QString err;

    QString outText() const { return out.join(u'\n'); }

    static ProgramRun of(const QString &workDir, const QStringList &arguments)
    {
        QProcess p;
        p.setWorkingDirectory(workDir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PUPIL_EXECUTABLE), arguments);
        ProgramRun r;
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs the built program on a terminal of its own, as a user runs it from
// a shell, without a display and with `environment` set (NAME=value), and
// types `answer` whenever it asks for a password: once the prompt stands
// and the program stopped echoing what is typed.
struct TerminalRun {
    int exitCode = -1;  // -1: it did not end by itself in time
    int prompts = 0;    // how often it asked
    QString said;       // everything the terminal showed

#ifdef PUPIL_EXECUTABLE
    static TerminalRun of(const QString &workDir, const QStringList &arguments, const QStringList &environment,
                          const QByteArray &answer)
    {
        return ofProgram(QStringLiteral(PUPIL_EXECUTABLE), workDir, arguments, environment, answer);
    }
#endif
    // The same for the program named.
    static TerminalRun ofProgram(const QString &program, const QString &workDir, const QStringList &arguments,
                                 const QStringList &environment, const QByteArray &answer);
};

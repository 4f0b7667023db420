#pragma once

#include <QFile>
#include <QString>

// Whether a running process catches a signal (its SigCgt mask in /proc):
// the program has set up its handlers, so sending the signal tests the
// program rather than the start-up's timing.
inline bool catchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

#pragma once

#include <QDir>
#include <QString>
#include <csignal>
#include <cstdio>
#include <iterator>

namespace StopSignalsDetail {

inline volatile std::sig_atomic_t stopSignal = 0;

inline void noteStopSignal(int signo)
{
    stopSignal = signo;
}

} // namespace StopSignalsDetail

// While a command builds a file under a hidden name (a register, a list),
// SIGINT (Ctrl+C), SIGTERM and SIGHUP only note that the work is to stop;
// the work looks at the note as it goes and stops through its failure path,
// which removes the hidden file. A signal ignored when the program started
// stays ignored.
class StopSignals {
public:
    StopSignals()
    {
        struct sigaction note {};
        note.sa_handler = StopSignalsDetail::noteStopSignal;
        sigemptyset(&note.sa_mask);
        note.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler != SIG_IGN)
                sigaction(kSignals[i], &note, nullptr);
        }
    }
    ~StopSignals()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &previous_[i], nullptr);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    static bool asked() { return StopSignalsDetail::stopSignal != 0; }
    // Asked once more at the very end, when everything is said: a stop may
    // come while the last words are written out.
    static bool askedByTheEnd()
    {
        std::fflush(stdout);
        return asked();
    }

    // The line a stopped command ends with, naming the folder it left as it
    // was (the working folder unless told), and its exit code.
    static int report(const QString &what, const QString &folder = QDir::currentPath())
    {
        return say(QStringLiteral("%1: работа остановлена сигналом %2. В папке «%3» ничего не оставлено, команду "
                                  "можно повторить.")
                       .arg(what, signalName(), QDir::toNativeSeparators(folder)));
    }
    // The same for work on a server, whose transaction was rolled back.
    static int reportOnServer(const QString &what, const QString &server)
    {
        return say(QStringLiteral("%1: работа остановлена сигналом %2. На сервере %3 ничего не изменено, команду "
                                  "можно повторить.")
                       .arg(what, signalName(), server));
    }
    // A stop that came once the work could no longer be undone (its result
    // already under its name, or committed): what was done, said as done,
    // and the exit code of the stop all the same.
    static int reportTooLate(const QString &done)
    {
        return say(QStringLiteral("%1: сигнал %2 пришёл, когда отменить сделанное было уже нельзя.")
                       .arg(done, signalName()));
    }

private:
    static QString signalName()
    {
        const int signo = int(StopSignalsDetail::stopSignal);
        return QLatin1String(signo == SIGINT ? "SIGINT (Ctrl+C)" : signo == SIGTERM ? "SIGTERM" : "SIGHUP");
    }
    static int say(const QString &line)
    {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        return 128 + int(StopSignalsDetail::stopSignal);
    }

    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(kSignals)] {};
};

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>

namespace Platform {

// The process's standard error taken aside while the object lives: what
// any code writes to it (a C library's notes) is kept in memory instead of
// reaching the terminal, and given back when the object goes. One at a
// time in a process; whoever makes one keeps others from doing so.
class DivertedStderr {
public:
    // diverted() is false when the system would not let it be taken: the
    // notes reach the terminal as before.
    DivertedStderr();
    ~DivertedStderr();
    DivertedStderr(const DivertedStderr &) = delete;
    DivertedStderr &operator=(const DivertedStderr &) = delete;

    bool diverted() const { return saved_ != kNone; }
    // How many bytes were kept so far, and those from `from` on.
    qint64 size() const;
    QByteArray keptFrom(qint64 from) const;
    // A line for the real standard error, which the terminal still shows.
    void toTerminal(const QByteArray &line) const;
    // The same with no diversion made.
    static void toStandardError(const QByteArray &line);

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t saved_ = kNone; // the real standard error meanwhile
    std::intptr_t kept_ = kNone;  // where standard error goes meanwhile
};

} // namespace Platform

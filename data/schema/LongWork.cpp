/*
 * Keeps one shared record of the running work: nesting depth, start time, status and the current
 * cancel call. Scopes open and close it, and tick() compares the elapsed time with the thresholds
 * and calls the listener. A cancel request only sets a flag and calls the engine's cancel; the
 * exception comes later, from checkpoint(). The record has no lock, so a thread other than the
 * listener's must hold an Unwatched first.
 */
#include "data/schema/LongWork.h"
#include "data/schema/DbError.h"

namespace LongWork {

namespace {

constexpr qint64 kShowAfterMs = 500;
constexpr qint64 kProgressAfterMs = 1000;
constexpr qint64 kProgressEveryMs = 100;

struct State {
    std::function<void(bool)> indicator;
    std::function<void(const Status &)> progress;
    int depth = 0;
    bool shown = false;
    bool cancelRequested = false;
    QElapsedTimer since;
    qint64 lastProgress = 0;
    Status status;
    std::function<void()> cancel;
};

State &state()
{
    static State s;
    return s;
}

// One flag per thread, so silencing a reading thread leaves reports on the listener's thread
// running.
thread_local bool t_unwatched = false;

} // namespace

void setIndicator(std::function<void(bool shown)> indicator)
{
    state().indicator = std::move(indicator);
}

void setProgress(std::function<void(const Status &)> progress)
{
    state().progress = std::move(progress);
}

Scope::Scope(const QString &doing, std::function<void()> cancel)
{
    if (t_unwatched)
        return;
    State &s = state();
    // Saved before the outermost scope resets the status, so the destructor can put back what the
    // enclosing scope had set.
    outerDoing_ = s.status.doing;
    outerCancel_ = s.cancel;
    if (s.depth++ == 0) {
        s.since.start();
        s.lastProgress = 0;
        s.cancelRequested = false;
        s.status = {};
    }
    // An engine's statement (a scope that can be cancelled) tells what it
    // does only where the work that runs it has not.
    if (!doing.isEmpty() && (!cancel || s.status.doing.isEmpty()))
        s.status.doing = doing;
    if (cancel) {
        s.cancel = std::move(cancel);
        // A new statement has read nothing yet; the previous statement's count must not be shown
        // for it.
        s.status.rows = -1;
    }
}

Scope::~Scope()
{
    if (t_unwatched)
        return;
    State &s = state();
    s.status.doing = outerDoing_;
    s.cancel = std::move(outerCancel_);
    if (--s.depth == 0) {
        s.cancelRequested = false;
        if (s.shown) {
            s.shown = false;
            if (s.indicator)
                s.indicator(false);
        }
    }
}

void tick()
{
    if (t_unwatched)
        return;
    State &s = state();
    if (s.depth == 0)
        return;
    const qint64 elapsed = s.since.elapsed();
    if (!s.shown && elapsed >= kShowAfterMs) {
        s.shown = true;
        if (s.indicator)
            s.indicator(true);
    }
    if (elapsed < kProgressAfterMs || elapsed - s.lastProgress < kProgressEveryMs || !s.progress)
        return;
    s.lastProgress = elapsed;
    // A copy, because the listener runs inside this call and may reach code that changes the
    // shared status.
    const Status now = s.status;
    s.progress(now);
}

void setRows(qint64 rows)
{
    if (t_unwatched)
        return;
    state().status.rows = rows;
}

void checkpoint()
{
    if (t_unwatched)
        return;
    // Ticking first lets a cancel requested by the listener during this tick be thrown at this
    // same checkpoint.
    tick();
    if (state().cancelRequested)
        throw cancelled();
}

bool isRunning()
{
    if (t_unwatched)
        return false;
    return state().depth > 0;
}

void requestCancel()
{
    if (t_unwatched)
        return;
    State &s = state();
    if (s.depth == 0 || s.cancelRequested)
        return;
    // Set before the engine's cancel is called, so a repeated request returns early and the
    // statement is cancelled once.
    s.cancelRequested = true;
    if (s.cancel)
        s.cancel();
}

bool cancelRequested()
{
    if (t_unwatched)
        return false;
    return state().cancelRequested;
}

DbError cancelled()
{
    return DbError(QStringLiteral("Действие отменено, в окне прежний список учеников"), {}, DbError::Kind::Cancelled);
}

Unwatched::Unwatched()
{
    t_unwatched = true;
}

Unwatched::~Unwatched()
{
    t_unwatched = false;
}

} // namespace LongWork

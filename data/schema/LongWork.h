#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>

class DbError;

// Work of the data layer that may take long: the engines report while a
// statement runs, and whoever listens (the window, with its busy cursor and
// its progress window) learns when it has run for longer than about half a
// second, how far it has got once it has run for a second, and when it
// ended; and may ask for it to be cancelled. The data layer knows nothing of
// the listener. Everything stays on one thread: the engines call tick() from
// inside their work, and the listener's answers come back inside it.
namespace LongWork {

// shown(true) when long work begins, shown(false) when it has ended.
void setIndicator(std::function<void(bool shown)> indicator);

// What the work is doing, and how many rows it has read so far (-1 while
// that is not known).
struct Status {
    QString doing;
    qint64 rows = -1;
};
// Called from tick() every tenth of a second or so once the work has run
// for a second, until it ends; the listener may call requestCancel() from
// inside.
void setProgress(std::function<void(const Status &status)> progress);

// One statement's work; nested scopes count as the outermost one. A scope
// may say what it does (it stands until the scope ends) and how its
// statement is cancelled (from inside tick(), so it must not throw: an
// engine's own cancel call, which makes the statement fail soon after). An
// engine's scope, the one that can be cancelled, tells what it does only
// where no outer scope has.
class Scope {
public:
    explicit Scope(const QString &doing = {}, std::function<void()> cancel = {});
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    QString outerDoing_;
    std::function<void()> outerCancel_;
};

// Called often while a statement runs; cheap, never throws.
void tick();
// The rows read so far by the statement that runs.
void setRows(qint64 rows);
// Called at points where the work may stop: tick(), then the cancellation
// thrown when it was asked for.
void checkpoint();

// Whether work is running: something the listener's events start (a timer,
// say) must not use the register then.
bool isRunning();

// The user asked to stop the work: its statement is cancelled; the request
// stands until the outermost work ends.
void requestCancel();
bool cancelRequested();
// What an engine throws once its cancelled statement has stopped.
DbError cancelled();

// Work on another thread (rows read while the window goes on) that nobody
// watches: while it stands, everything above does nothing on this thread,
// and cancelRequested() is false. Whoever started the work stops it by the
// engine's own means.
class Unwatched {
public:
    Unwatched();
    ~Unwatched();
    Unwatched(const Unwatched &) = delete;
    Unwatched &operator=(const Unwatched &) = delete;
};

} // namespace LongWork

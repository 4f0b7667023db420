#pragma once

#include <QElapsedTimer>
#include <functional>

// Work of the data layer that may take long: the engines report while a
// statement runs, and whoever listens (the window, with its busy cursor)
// learns when it has run for longer than about half a second, and when it
// ended. The data layer knows nothing of the listener. Everything stays on
// one thread: the engines call tick() from inside their work.
namespace LongWork {

// shown(true) when long work begins, shown(false) when it has ended.
void setIndicator(std::function<void(bool shown)> indicator);

// One statement's work; nested scopes count as the outermost one.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

// Called often while a statement runs; cheap.
void tick();

} // namespace LongWork

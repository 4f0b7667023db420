/*
 * Counts nested scopes and times the outermost one: tick() turns the indicator on once after the
 * wait, and the end of that scope turns it off.
 */
#include "data/LongWork.h"

namespace LongWork {

namespace {

constexpr qint64 kShowAfterMs = 500;

struct State {
    std::function<void(bool)> indicator;
    int depth = 0;
    bool shown = false;
    QElapsedTimer since;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

void setIndicator(std::function<void(bool shown)> indicator)
{
    state().indicator = std::move(indicator);
}

Scope::Scope()
{
    State &s = state();
    if (s.depth++ == 0)
        s.since.start();
}

Scope::~Scope()
{
    State &s = state();
    // False is sent only to match a true, so work that ends after 400 ms sends no signal.
    if (--s.depth == 0 && s.shown) {
        s.shown = false;
        if (s.indicator)
            s.indicator(false);
    }
}

void tick()
{
    State &s = state();
    if (s.depth == 0 || s.shown || s.since.elapsed() < kShowAfterMs)
        return;
    s.shown = true;
    if (s.indicator)
        s.indicator(true);
}

} // namespace LongWork

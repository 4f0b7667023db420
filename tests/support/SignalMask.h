#pragma once

#include "support/TestPlatform.h"

// Whether a running process catches a signal: the program has set up its
// handlers, so sending the signal tests the program rather than the
// start-up's timing.
inline bool catchesSignal(qint64 pid, int signal)
{
    return TestPlatform::catchesSignal(pid, signal);
}

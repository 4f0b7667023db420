#pragma once

// Work a register file's keeping does on threads of its own while the
// window is in use (the check at open, its copy): the window's thread and
// its readers come first.
namespace BackgroundThread {

// The calling thread from now on gets the processor only when the
// window's threads leave it.
void lowerPriority();

} // namespace BackgroundThread

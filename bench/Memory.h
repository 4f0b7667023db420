#pragma once

#include <cstddef>

// The process's resident memory as the kernel counts it, which is what the
// user's machine has to give: the heap, mapped blocks and mapped files.
namespace Memory {

std::size_t residentBytes(); // now (VmRSS)
std::size_t peakBytes();     // the most since the peak was last reset (VmHWM)
// Makes the peak the current figure; false where the kernel refuses, and
// the peak then covers the whole run so far.
bool resetPeak();
// Hands memory the heap keeps free back to the system, so what is resident
// before a measurement is what is in use.
void trim();

} // namespace Memory

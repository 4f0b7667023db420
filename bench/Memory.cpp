/*
 * Takes the process's memory figures from Linux's /proc/self/status, scaling its kilobytes to
 * bytes, and resets the peak through /proc/self/clear_refs.
 */
#include "bench/Memory.h"
#include "platform/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Memory {

namespace {

std::size_t statusKb(const char *field)
{
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    std::size_t kb = 0;
    const std::size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        // The colon must follow at once, so a longer field name with the same beginning does not
        // match; no match leaves 0.
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
            kb = std::size_t(std::strtoull(line + len + 1, nullptr, 10));
            break;
        }
    }
    std::fclose(f);
    return kb;
}

} // namespace

std::size_t residentBytes()
{
    return statusKb("VmRSS") * 1024;
}

std::size_t peakBytes()
{
    return statusKb("VmHWM") * 1024;
}

bool resetPeak()
{
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    // The write is buffered, so the kernel's refusal may show only when fclose flushes it.
    return std::fclose(f) == 0 && ok;
}

void trim()
{
    Platform::Memory::giveBackFreed();
}

} // namespace Memory

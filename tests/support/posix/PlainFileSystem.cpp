#include "support/PlainFileSystem.h"

#include <cerrno>

#include <dlfcn.h>

// Defined in the test program, in place of the C library's, so that every
// call comes here: renameat2 with a flag and link() fail as they fail on
// such a file system.
namespace PlainFileSystem {
bool on = false;
std::function<void()> atLink;
} // namespace PlainFileSystem

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) noexcept
{
    if (PlainFileSystem::on && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    using Real = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
    return real(fromDir, from, toDir, to, flags);
}

extern "C" int link(const char *from, const char *to) noexcept
{
    if (PlainFileSystem::on) {
        if (PlainFileSystem::atLink)
            PlainFileSystem::atLink();
        errno = EPERM;
        return -1;
    }
    using Real = int (*)(const char *, const char *);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "link"));
    return real(from, to);
}

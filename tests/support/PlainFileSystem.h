#pragma once

#include <functional>

// A file system that knows neither a rename that refuses to replace nor
// hard links, as some removable and network ones, for the test that sets
// it: such a rename and a second name fail as they fail there, for the
// program's calls and Qt's alike. atLink runs as a second name is tried:
// another program's file appearing at that moment.
namespace PlainFileSystem {
extern bool on;
extern std::function<void()> atLink;
} // namespace PlainFileSystem

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Bytes copied in place: most of what a register's rows hold is a cell of
// a few bytes, ten million of them at a million pupils, and a call to the
// C library's copy for each cost more than the copy. Two moves of eight or
// sixteen bytes that overlap where they must, reading nothing past the
// source's end.
namespace ShortCopy {

// The first and the last sizeof(Word) of bytes, sizeof(Word) <= bytes <=
// 2 * sizeof(Word): every byte, some twice.
template <typename Word>
inline void ends(unsigned char *d, const unsigned char *s, std::size_t bytes)
{
    Word first, last;
    std::memcpy(&first, s, sizeof(Word));
    std::memcpy(&last, s + bytes - sizeof(Word), sizeof(Word));
    std::memcpy(d, &first, sizeof(Word));
    std::memcpy(d + bytes - sizeof(Word), &last, sizeof(Word));
}

inline void copy(void *to, const void *from, std::size_t bytes)
{
    auto *d = static_cast<unsigned char *>(to);
    const auto *s = static_cast<const unsigned char *>(from);
    struct Sixteen {
        unsigned char b[16];
    };
    if (bytes > 32)
        std::memcpy(d, s, bytes);
    else if (bytes >= 16)
        ends<Sixteen>(d, s, bytes);
    else if (bytes >= 8)
        ends<std::uint64_t>(d, s, bytes);
    else if (bytes >= 4)
        ends<std::uint32_t>(d, s, bytes);
    else
        for (std::size_t i = 0; i < bytes; ++i)
            d[i] = s[i];
}

} // namespace ShortCopy

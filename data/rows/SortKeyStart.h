#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The first sixteen bytes of a sort key, as two numbers that compare as the
// bytes do. Sort keys hold no zero byte, so a shorter key, padded with
// zeros, comes first, as it should. Packed: there is one for every distinct
// value of a column.
#pragma pack(push, 4)
struct KeyStart {
    std::uint64_t high = 0, low = 0;
    std::uint32_t value = 0; // the distinct value it is the key of

    // The key ended within the sixteen bytes: nothing more to compare.
    bool complete() const { return (low & 0xff) == 0; }
    bool sameStart(const KeyStart &o) const { return high == o.high && low == o.low; }
    bool operator<(const KeyStart &o) const { return high != o.high ? high < o.high : low < o.low; }
};
#pragma pack(pop)

// How many sixteen-byte steps of a key are compared as numbers before
// whole keys are.
constexpr int kKeyStartDepths = 4;

inline std::uint64_t bigEndian(const unsigned char *b)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | b[i];
    return v;
}


// The sixteen bytes of a sort key from byte 16 * depth on, as a KeyStart.
template <typename KeyStartOf>
void fillKeyStart(KeyStart &start, int depth, const KeyStartOf &keyStart)
{
    unsigned char bytes[16 * kKeyStartDepths] = {};
    keyStart(start.value, bytes, 16 * (depth + 1));
    start.high = bigEndian(bytes + 16 * depth);
    start.low = bigEndian(bytes + 16 * depth + 8);
}

// Ranks the values of starts[from, to), sorted by their key starts, from
// rank `first` on (equal keys one rank). Where starts are the same and the
// keys go on, those values are sorted by their keys' next sixteen bytes
// (keyStart(value, out, size) gives a key's first bytes) and ranked in
// turn, and beyond kKeyStartDepths such steps by their whole keys
// (key(value, out) appends one). Returns the rank after the last given.
template <typename KeyStartOf, typename Key>
std::uint32_t rankByKeyStarts(KeyStart *starts, std::size_t from, std::size_t to, std::uint32_t first,
                              const KeyStartOf &keyStart, const Key &key, std::uint32_t *rankOf, int depth = 0)
{
    std::uint32_t next = first;
    std::string keys;
    std::vector<std::uint32_t> keyEnd, group;
    for (std::size_t i = from; i < to;) {
        std::size_t j = i + 1;
        while (j < to && starts[j].sameStart(starts[i]))
            ++j;
        if (j - i == 1 || starts[i].complete()) {
            // One value, or keys complete within these bytes and the same:
            // one rank.
            for (std::size_t k = i; k < j; ++k)
                rankOf[starts[k].value] = next;
            ++next;
        } else if (depth + 1 < kKeyStartDepths) {
            for (std::size_t k = i; k < j; ++k)
                fillKeyStart(starts[k], depth + 1, keyStart);
            std::sort(starts + i, starts + j, [](const KeyStart &a, const KeyStart &b) {
                return a < b || (!(b < a) && a.value < b.value);
            });
            next = rankByKeyStarts(starts, i, j, next, keyStart, key, rankOf, depth + 1);
        } else {
            keys.clear();
            keyEnd.clear();
            group.clear();
            for (std::size_t k = i; k < j; ++k) {
                key(starts[k].value, keys);
                keyEnd.push_back(std::uint32_t(keys.size()));
                group.push_back(std::uint32_t(k - i));
            }
            auto keyOf = [&](std::uint32_t g) {
                const std::uint32_t begin = g ? keyEnd[g - 1] : 0;
                return std::string_view(keys.data() + begin, keyEnd[g] - begin);
            };
            std::sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
                const int c = keyOf(a).compare(keyOf(b));
                return c < 0 || (c == 0 && a < b);
            });
            for (std::size_t g = 0; g < group.size(); ++g) {
                if (g > 0 && keyOf(group[g]) != keyOf(group[g - 1]))
                    ++next;
                rankOf[starts[i + group[g]].value] = next;
            }
            ++next;
        }
        i = j;
    }
    return next;
}

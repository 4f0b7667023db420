#pragma once

#include "data/rows/PodBuffer.h"

#include <cstdint>
#include <functional>
#include <string_view>

// No value: an empty bucket, a NULL cell.
constexpr std::uint32_t kNoValue = 0xffffffffu;

// The distinct values of a column, numbered 0, 1, … in the order first met,
// each by the block that first holds it and with the count of rows holding
// it, through a table that grows with the values found: open addressing
// over the values' numbers, each value's whole hash kept, so that the text
// of a value met before is read only when the hashes are the same. Some
// twenty-four bytes a value, where a std::unordered_map takes twice that.
// Hash gives a text's 64-bit hash; a test gives one that makes values
// share hashes.
template <typename Text, typename Hash = std::hash<std::string_view>>
class DistinctValues {
public:
    explicit DistinctValues(Text text) : text_(std::move(text))
    {
        buckets_.assign(1024, kNoValue);
    }

    // Room for `values` values before the arrays grow.
    void reserve(std::size_t values)
    {
        firstBlock_.reserve(values);
        hashes_.reserve(values);
        rows_.reserve(values);
    }

    std::size_t count() const { return firstBlock_.size(); }
    std::uint32_t firstBlock(std::uint32_t value) const { return firstBlock_[value]; }
    std::uint32_t rows(std::uint32_t value) const { return rows_[value]; }

    static std::uint64_t hash(std::string_view v) { return std::uint64_t(Hash()(v)); }

    // The number of the value block holds; a new one the first time.
    std::uint32_t add(std::uint32_t block, std::string_view v) { return add(block, v, hash(v)); }
    // The same with the value's hash worked out already.
    std::uint32_t add(std::uint32_t block, std::string_view v, std::uint64_t h)
    {
        const std::size_t mask = buckets_.size() - 1;
        std::size_t i = h & mask;
        for (; buckets_[i] != kNoValue; i = (i + 1) & mask) {
            const std::uint32_t d = buckets_[i];
            if (hashes_[d] != h)
                continue;
            if (text_(firstBlock_[d]) == v) {
                ++rows_[d];
                return d;
            }
        }
        const auto value = std::uint32_t(firstBlock_.size());
        buckets_[i] = value;
        firstBlock_.push_back(block);
        hashes_.push_back(h);
        rows_.push_back(1);
        if (4 * firstBlock_.size() > 3 * buckets_.size())
            placeAll(); // three quarters full: twice the room
        return value;
    }

    // Frees the table once every value is found; the values stay
    // numbered, with their first blocks and counts of rows.
    void dropTable()
    {
        buckets_ = PodBuffer<std::uint32_t>();
        hashes_ = PodBuffer<std::uint64_t>();
    }

private:
    void placeAll()
    {
        std::size_t size = 1024;
        while (4 * firstBlock_.size() > 3 * size)
            size *= 2;
        buckets_.assign(size, kNoValue);
        const std::size_t mask = size - 1;
        for (std::uint32_t d = 0; d < firstBlock_.size(); ++d) {
            std::size_t i = hashes_[d] & mask;
            while (buckets_[i] != kNoValue)
                i = (i + 1) & mask;
            buckets_[i] = d;
        }
    }

    Text text_;
    PodBuffer<std::uint32_t> buckets_;
    PodBuffer<std::uint32_t> firstBlock_;
    PodBuffer<std::uint64_t> hashes_;
    PodBuffer<std::uint32_t> rows_;
};


#pragma once

#include "data/rows/Parallel.h"
#include "data/rows/RussianText.h"
#include "data/rows/SortKeyStart.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The ranks of a text column's distinct values in Russian order, worked
// out on every core from their sorted key starts (step 3 of an order by a
// text column, SnapshotTextOrder.cpp).

namespace ValueRanks {

// One collator for each thread a step runs on: the caller's for the first,
// which runs on the caller's thread.
class Collators {
public:
    Collators(const RussianCollator &callers, int workers)
    {
        own_.reserve(std::size_t(workers));
        at_.push_back(&callers);
        for (int w = 1; w < workers; ++w) {
            own_.push_back(callers.clone());
            at_.push_back(own_.back().get());
        }
    }
    int workers() const { return int(at_.size()); }
    const RussianCollator &operator[](int worker) const { return *at_[std::size_t(worker)]; }

private:
    std::vector<std::unique_ptr<RussianCollator>> own_;
    std::vector<const RussianCollator *> at_;
};

// Ranks the values of starts[from, to), sorted by their key starts, from
// rank 0 (equal keys one rank); returns how many ranks they take. The runs
// of starts alike are ranked in pieces at once, a run never split: each
// piece from rank 0, moved past the ranks of the pieces before it once all
// are counted. textOf(value) is a distinct value's text. (Keying the next
// bytes of a long run, a street's addresses, on every core and sorting it
// there took longer than leaving each run to one core: the waits for the
// slowest core at every step outweighed the work shared.)
template <typename TextOf>
std::uint32_t rankInParallel(KeyStart *starts, std::size_t from, std::size_t to, const TextOf &textOf,
                             const Collators &collators, std::uint32_t *rankOf)
{
    const int workers = collators.workers();
    struct Piece {
        std::size_t from, to;
    };
    std::vector<Piece> pieces;
    const std::size_t share = std::max<std::size_t>((to - from) / (std::size_t(workers) * 4), 1);
    std::size_t begin = from;
    for (std::size_t i = from; i < to;) {
        std::size_t j = i + 1;
        while (j < to && starts[j].sameStart(starts[i]))
            ++j;
        if (j - begin >= share) {
            pieces.push_back({begin, j});
            begin = j;
        }
        i = j;
    }
    if (begin < to)
        pieces.push_back({begin, to});

    std::vector<std::uint32_t> ranks(pieces.size(), 0);
    Parallel::forEachOn(pieces.size(), workers, [&](std::size_t p, int worker) {
        const RussianCollator &collator = collators[worker];
        const auto keyStart = [&](std::uint32_t value, unsigned char *out, int size) {
            collator.sortKeyStart(textOf(value), out, size);
        };
        const auto key = [&](std::uint32_t value, std::string &out) { collator.appendSortKey(textOf(value), out); };
        ranks[p] = rankByKeyStarts(starts, pieces[p].from, pieces[p].to, 0, keyStart, key, rankOf);
    });

    std::vector<std::uint32_t> base(pieces.size() + 1, 0);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        Q_ASSERT(ranks[p] >= 1 && ranks[p] <= pieces[p].to - pieces[p].from); // a piece's values take its ranks
        base[p + 1] = base[p] + ranks[p];
    }
    Parallel::forEach(pieces.size(), workers, [&](std::size_t p) {
        for (std::size_t k = pieces[p].from; k < pieces[p].to; ++k)
            rankOf[starts[k].value] += base[p];
    });
    return base.back();
}

// Whether the values' ranks are 0 … count - 1, each some value's: what
// ranking is to give.
[[maybe_unused]] inline bool ranksTakeEach(const KeyStart *starts, std::size_t distinct, const std::uint32_t *rankOf,
                                    std::uint32_t count)
{
    std::vector<bool> taken(count, false);
    for (std::size_t k = 0; k < distinct; ++k) {
        if (rankOf[starts[k].value] >= count)
            return false;
        taken[rankOf[starts[k].value]] = true;
    }
    return std::find(taken.begin(), taken.end(), false) == taken.end();
}

} // namespace ValueRanks

/*
 * Ranks the given times newest first, then unites two independent rules, one by rank and one by
 * month; the answer keeps the caller's order.
 */
#include "data/files/BackupKeeping.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace BackupKeeping {

std::vector<bool> kept(const std::vector<QDateTime> &made, const QDateTime &now)
{
    std::vector<std::size_t> newestFirst(made.size());
    std::iota(newestFirst.begin(), newestFirst.end(), std::size_t(0));
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [&](std::size_t a, std::size_t b) { return made[a] > made[b]; });
    std::vector<bool> keep(made.size(), false);
    for (std::size_t i = 0; i < newestFirst.size() && i < std::size_t(kNewest); ++i)
        keep[newestFirst[i]] = true;
    const QDate today = now.date();
    // Months are counted from year 0, so a span across New Year is plain subtraction: in December
    // 2026 (24323) the oldest month kept is January 2026 (24312).
    const int thisMonth = today.year() * 12 + today.month() - 1;
    std::map<int, std::size_t> newestOfMonth;
    for (std::size_t i : newestFirst) {
        const QDate d = made[i].date();
        const int month = d.year() * 12 + d.month() - 1;
        if (month > thisMonth || month <= thisMonth - kMonths)
            continue;
        newestOfMonth.emplace(month, i); // the first seen is the newest
    }
    for (const auto &[month, i] : newestOfMonth)
        keep[i] = true;
    return keep;
}

} // namespace BackupKeeping

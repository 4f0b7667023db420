#pragma once

#include <QDateTime>
#include <vector>

// Which backups of a register are kept: the 10 newest, and the newest of
// each of the last 12 calendar months (the month of `now` and the 11 before
// it). Given the times the backups were made, in any order; answers, for
// each, whether it stays.
namespace BackupKeeping {

inline constexpr int kNewest = 10;
inline constexpr int kMonths = 12;

std::vector<bool> kept(const std::vector<QDateTime> &made, const QDateTime &now);

} // namespace BackupKeeping

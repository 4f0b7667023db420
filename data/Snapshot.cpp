#include "Snapshot.h"
#include "DbError.h"
#include "LongWork.h"
#include "RussianText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

Snapshot::Snapshot(std::vector<ColumnInfo> columns) : columns_(std::move(columns)) {}

int Snapshot::columnIndex(const QString &name) const
{
    for (int i = 0; i < int(columns_.size()); ++i)
        if (columns_[i].name == name)
            return i;
    return -1;
}

bool Snapshot::isNull(std::size_t row, int col) const
{
    return cellStart_[rowFirst_[row] + col] & kNullBit;
}

std::size_t Snapshot::cellEnd(std::size_t row, int col) const
{
    if (col + 1 < int(columns_.size()))
        return cellStart_[rowFirst_[row] + col + 1] & ~kNullBit;
    return rowEnd_[row];
}

std::string_view Snapshot::utf8(std::size_t row, int col) const
{
    const std::size_t begin = cellStart_[rowFirst_[row] + col] & ~kNullBit;
    return {arena_.data() + begin, cellEnd(row, col) - begin};
}

QString Snapshot::text(std::size_t row, int col) const
{
    const std::string_view v = utf8(row, col);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

void Snapshot::tooLarge()
{
    throw DbError(QStringLiteral("Результат запроса больше 2 ГБ текста и не помещается в памяти программы"));
}

void Snapshot::finishReading()
{
    arena_.shrinkToFit();
    cellStart_.shrinkToFit();
    rowFirst_.shrinkToFit();
    rowEnd_.shrinkToFit();
}

std::uint32_t Snapshot::appendRow(const RowValues &values)
{
    const auto first = std::uint32_t(cellStart_.size());
    for (int c = 0; c < columnCount(); ++c) {
        if (values.nulls[c]) {
            cellStart_.push_back(appendCell(nullptr, 0));
        } else {
            const QByteArray u = values.texts[c].toUtf8();
            cellStart_.push_back(appendCell(u.constData(), std::size_t(u.size())));
        }
    }
    return first;
}

void Snapshot::replaceRow(std::size_t row, const RowValues &values)
{
    rowFirst_[row] = appendRow(values);
    rowEnd_[row] = std::uint32_t(arena_.size());
}

void Snapshot::insertRow(std::size_t before, const RowValues &values)
{
    const std::uint32_t first = appendRow(values);
    rowFirst_.insert(before, first);
    rowEnd_.insert(before, std::uint32_t(arena_.size()));
}

void Snapshot::removeRow(std::size_t row)
{
    rowFirst_.erase(row);
    rowEnd_.erase(row);
}

Snapshot::RowValues Snapshot::rowValues(std::size_t row) const
{
    RowValues v;
    v.texts.reserve(columns_.size());
    v.nulls.reserve(columns_.size());
    for (int c = 0; c < columnCount(); ++c) {
        v.nulls.push_back(isNull(row, c));
        v.texts.push_back(text(row, c));
    }
    return v;
}

std::size_t Snapshot::memoryBytes() const
{
    return arena_.size() + (cellStart_.size() + rowFirst_.size() + rowEnd_.size()) * sizeof(std::uint32_t);
}

void Snapshot::permute(const std::vector<std::uint32_t> &order)
{
    PodBuffer<std::uint32_t> first, end;
    first.reserve(order.size());
    end.reserve(order.size());
    for (std::uint32_t r : order) {
        first.push_back(rowFirst_[r]);
        end.push_back(rowEnd_[r]);
    }
    rowFirst_ = std::move(first);
    rowEnd_ = std::move(end);
}

namespace {

// Big-endian first bytes of a key: comparing them as numbers orders as
// comparing the bytes, and settles most comparisons without touching the key.
std::uint64_t prefixOf(std::string_view key)
{
    std::uint64_t p = 0;
    for (std::size_t i = 0; i < 8; ++i)
        p = (p << 8) | (i < key.size() ? std::uint8_t(key[i]) : 0);
    return p;
}

} // namespace

void Snapshot::orderBy(int col, const RussianCollator &collator)
{
    const std::size_t n = rowCount();
    std::vector<std::uint32_t> order(n);

    if (columns_[std::size_t(col)].numeric) {
        // NULL before every number, as it sorts before every text.
        std::vector<std::pair<bool, long long>> keys(n);
        for (std::size_t r = 0; r < n; ++r) {
            order[r] = std::uint32_t(r);
            if (isNull(r, col))
                continue;
            const std::string_view v = utf8(r, col);
            long long value = 0;
            std::from_chars(v.data(), v.data() + v.size(), value);
            keys[r] = {true, value};
        }
        if (std::is_sorted(keys.begin(), keys.end()))
            return; // the table's own order, as a register by number mostly is
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        permute(order);
        return;
    }

    // Registers repeat their values (surnames, names, classes, schools,
    // cities): each distinct value gets one sort key and one rank, and the
    // rows are then placed by rank in one pass, keeping their order.
    constexpr std::uint32_t kNone = 0xffffffffu;
    std::size_t capacity = 16;
    while (capacity < 2 * n)
        capacity *= 2;
    std::vector<std::uint32_t> buckets(capacity, kNone);
    std::vector<std::uint32_t> valueOf(n, kNone); // kNone for NULL
    std::vector<std::uint32_t> representative;
    const std::hash<std::string_view> hash;
    for (std::size_t r = 0; r < n; ++r) {
        if ((r & 0xffff) == 0)
            LongWork::tick();
        if (isNull(r, col))
            continue;
        const std::string_view v = utf8(r, col);
        std::size_t i = hash(v) & (capacity - 1);
        while (buckets[i] != kNone && utf8(representative[buckets[i]], col) != v)
            i = (i + 1) & (capacity - 1);
        if (buckets[i] == kNone) {
            buckets[i] = std::uint32_t(representative.size());
            representative.push_back(std::uint32_t(r));
        }
        valueOf[r] = buckets[i];
    }
    std::vector<std::uint32_t>().swap(buckets);

    const std::size_t distinct = representative.size();
    std::string keys;
    std::vector<std::uint32_t> keyStart(distinct + 1);
    for (std::size_t d = 0; d < distinct; ++d) {
        if ((d & 0xffff) == 0)
            LongWork::tick();
        keyStart[d] = std::uint32_t(keys.size());
        collator.appendSortKey(utf8(representative[d], col), keys);
    }
    keyStart[distinct] = std::uint32_t(keys.size());
    auto key = [&](std::uint32_t d) {
        return std::string_view(keys.data() + keyStart[d], keyStart[d + 1] - keyStart[d]);
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byKey(distinct);
    for (std::size_t d = 0; d < distinct; ++d)
        byKey[d] = {prefixOf(key(std::uint32_t(d))), std::uint32_t(d)};
    std::sort(byKey.begin(), byKey.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        const int c = key(a.second).compare(key(b.second));
        return c < 0 || (c == 0 && a.second < b.second);
    });

    // Rank 0 is NULL, then the values in order; equal keys share a rank.
    std::vector<std::uint32_t> rank(distinct);
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < distinct; ++i) {
        if (i == 0 || key(byKey[i].second) != key(byKey[i - 1].second))
            ++next;
        rank[byKey[i].second] = next;
    }
    std::vector<std::uint32_t> start(std::size_t(next) + 2, 0);
    for (std::size_t r = 0; r < n; ++r)
        ++start[(valueOf[r] == kNone ? 0 : rank[valueOf[r]]) + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    for (std::size_t r = 0; r < n; ++r)
        order[start[valueOf[r] == kNone ? 0 : rank[valueOf[r]]]++] = std::uint32_t(r);
    permute(order);
}

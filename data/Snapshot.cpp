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

std::uint32_t Snapshot::appendCell(const char *utf8, std::size_t bytes)
{
    const std::size_t at = arena_.size();
    if (at + bytes >= kNullBit)
        throw DbError(QStringLiteral("Результат запроса больше 2 ГБ текста и не помещается в памяти программы"));
    if (!utf8)
        return std::uint32_t(at) | kNullBit;
    arena_.append(utf8, bytes);
    return std::uint32_t(at);
}

void Snapshot::beginRow()
{
    rowFirst_.push_back(std::uint32_t(cellStart_.size()));
    cellsInRow_ = 0;
}

void Snapshot::addCell(const char *utf8, std::size_t bytes)
{
    cellStart_.push_back(appendCell(utf8, bytes));
    if (++cellsInRow_ == columns_.size())
        rowEnd_.push_back(std::uint32_t(arena_.size()));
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

void Snapshot::orderBy(int col, const RussianCollator &collator)
{
    const std::size_t n = rowCount();
    std::vector<std::uint32_t> order(n);
    for (std::size_t r = 0; r < n; ++r)
        order[r] = std::uint32_t(r);

    if (columns_[std::size_t(col)].numeric) {
        // NULL before every number, as it sorts before every text.
        std::vector<std::pair<bool, long long>> keys(n);
        for (std::size_t r = 0; r < n; ++r) {
            if (isNull(r, col))
                continue;
            const std::string_view v = utf8(r, col);
            long long value = 0;
            std::from_chars(v.data(), v.data() + v.size(), value);
            keys[r] = {true, value};
        }
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        permute(order);
        return;
    }

    // One key per row, all in one block: comparing keys is a plain byte
    // comparison, so the sort costs little more than sorting bytes. A key
    // starts with 0 for NULL and 1 for a text, NULL first.
    std::string keys;
    keys.reserve(n * 24);
    std::vector<std::uint32_t> keyStart(n + 1);
    for (std::size_t r = 0; r < n; ++r) {
        if ((r & 0xffff) == 0)
            LongWork::tick();
        keyStart[r] = std::uint32_t(keys.size());
        if (isNull(r, col)) {
            keys.push_back('\0');
        } else {
            keys.push_back('\1');
            collator.appendSortKey(utf8(r, col), keys);
        }
    }
    keyStart[n] = std::uint32_t(keys.size());
    auto key = [&](std::uint32_t r) {
        return std::string_view(keys.data() + keyStart[r], keyStart[r + 1] - keyStart[r]);
    };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = key(a).compare(key(b));
        return c < 0 || (c == 0 && a < b);
    });
    permute(order);
}

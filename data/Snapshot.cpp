#include "Snapshot.h"
#include "DbError.h"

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

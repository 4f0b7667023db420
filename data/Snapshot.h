#pragma once

#include "PodBuffer.h"

#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

class RussianCollator;

// What the record view knows of one column of its result.
struct ColumnInfo {
    QString name;
    bool numeric = false;  // shown right-aligned, compared as a number
    bool readOnly = false; // assigned by the database, never typed
    int maxLength = 0;     // characters the column holds; 0: no limit known
};

// The rows of one opened statement, held on the client. All cell texts live
// in one UTF-8 arena; each cell is an offset into it, so a million pupils
// cost little more than their text. A cell is converted to QString only
// when somebody asks for it.
class Snapshot {
public:
    explicit Snapshot(std::vector<ColumnInfo> columns);

    const std::vector<ColumnInfo> &columns() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }
    int columnIndex(const QString &name) const; // -1 when there is none

    std::size_t rowCount() const { return rowFirst_.size(); }
    bool isNull(std::size_t row, int col) const;
    std::string_view utf8(std::size_t row, int col) const;
    QString text(std::size_t row, int col) const;

    // Reading: a row is begun, then every column given in order. Inline:
    // this runs once for each of ten million cells of a large register.
    void beginRow()
    {
        rowFirst_.push_back(std::uint32_t(cellStart_.size()));
        cellsInRow_ = 0;
    }
    void addCell(const char *utf8, std::size_t bytes) // nullptr: NULL
    {
        cellStart_.push_back(appendCell(utf8, bytes));
        if (++cellsInRow_ == columns_.size())
            rowEnd_.push_back(std::uint32_t(arena_.size()));
    }
    void finishReading(); // gives back spare capacity

    // Changing rows after a write was accepted by the database. Values are
    // given for every column (std::nullopt-like: isNull flags).
    struct RowValues {
        std::vector<QString> texts;
        std::vector<bool> nulls;
    };
    void replaceRow(std::size_t row, const RowValues &values);
    void insertRow(std::size_t before, const RowValues &values);
    void removeRow(std::size_t row);
    RowValues rowValues(std::size_t row) const;

    // Orders the rows by one column, ascending: a number column by value,
    // text by the collator; NULL first; rows with equal values keep their
    // order.
    void orderBy(int col, const RussianCollator &collator);

    std::size_t textBytes() const { return arena_.size(); }
    std::size_t memoryBytes() const;

private:
    static constexpr std::uint32_t kNullBit = 0x80000000u;
    std::uint32_t appendCell(const char *utf8, std::size_t bytes)
    {
        const std::size_t at = arena_.size();
        if (at + bytes >= kNullBit)
            tooLarge();
        if (!utf8)
            return std::uint32_t(at) | kNullBit;
        arena_.append(utf8, bytes);
        return std::uint32_t(at);
    }
    [[noreturn]] static void tooLarge();
    std::uint32_t appendRow(const RowValues &values);
    void permute(const std::vector<std::uint32_t> &order);
    std::size_t cellEnd(std::size_t row, int col) const;

    std::vector<ColumnInfo> columns_;
    PodBuffer<char> arena_;
    PodBuffer<std::uint32_t> cellStart_; // per cell: arena offset, top bit = NULL
    PodBuffer<std::uint32_t> rowFirst_;  // per row: index of its first cell
    PodBuffer<std::uint32_t> rowEnd_;    // per row: arena offset after its last cell
    std::size_t cellsInRow_ = 0;
};

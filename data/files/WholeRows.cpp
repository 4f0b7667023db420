/*
 * Lays out a snapshot's rows in the order of RegisterSchema::columns(), reusing one buffer, so
 * each call to row() overwrites the previous result.
 */
#include "data/files/WholeRows.h"
#include "data/schema/RegisterSchema.h"

WholeRows::WholeRows(const Snapshot &rows) : rows_(rows)
{
    for (const RegisterSchema::Column &c : RegisterSchema::columns())
        columns_.push_back(rows.columnIndex(c.name));
    values_.resize(columns_.size());
}

const Params &WholeRows::row(std::size_t r)
{
    values_[0] = Param::fromInteger(rows_.text(r, columns_[0]).toLongLong());
    for (std::size_t i = 1; i < columns_.size(); ++i) {
        const int col = columns_[i];
        // A column the snapshot lacks, its index below 0, becomes NULL.
        values_[i] = col < 0 || rows_.isNull(r, col) ? Param::null() : Param::fromText(rows_.text(r, col));
    }
    return values_;
}

#pragma once

#include "data/schema/Param.h"
#include "data/rows/Snapshot.h"

#include <vector>

// Whole pupils read from one register to be written into another with
// their № (RowWriterInBulk with the number): NULL stays NULL, an empty
// text stays empty.
class WholeRows {
public:
    explicit WholeRows(const Snapshot &rows);
    // The values of row r, for every column of BD, № first.
    const Params &row(std::size_t r);

private:
    const Snapshot &rows_;
    std::vector<int> columns_;
    Params values_;
};

#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <sqlite3.h>

// One row of a statement's result, its cells given in order to `rows`
// (a Snapshot, or one part of a snapshot read in parts: beginRow(), then
// addCell() for every column). Inline: this runs once for each of ten
// million cells of a large register. Returns SQLITE_OK, or SQLITE_NOMEM
// when SQLite ran out of memory for a value.
namespace SqliteCells {

template <typename Rows>
inline int addRow(sqlite3_stmt *s, int columns, Rows &rows)
{
    rows.beginRow();
    for (int c = 0; c < columns; ++c) {
        // The bytes as they stand: asked for as text, SQLite would first
        // copy each value to end it with a NUL. A number comes as its
        // text; only an empty value or memory running out gives no
        // pointer, which the value's type tells apart.
        // Through the value itself, which spares each call the
        // statement's own checks: ten million of them at a million pupils.
        sqlite3_value *value = sqlite3_column_value(s, c);
        const int type = sqlite3_value_type(value);
        if (type == SQLITE_NULL) {
            rows.addCell(nullptr, 0);
            continue;
        }
        if (type == SQLITE_INTEGER) {
            // Written here as SQLite would (its decimal digits), without
            // its turning the value into text in place first.
            char digits[20]; // the longest, -9223372036854775808
            const auto written = std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(value));
            // (Bounded for the compiler, which cannot see that the
            // digits end within the buffer.)
            rows.addCell(digits, std::min(std::size_t(written.ptr - digits), sizeof digits));
            continue;
        }
        const auto *bytes = static_cast<const char *>(sqlite3_value_blob(value));
        if (!bytes) {
            if (type != SQLITE_TEXT && type != SQLITE_BLOB)
                return SQLITE_NOMEM;
            rows.addCell("", 0);
            continue;
        }
        rows.addCell(bytes, std::size_t(sqlite3_value_bytes(value)));
    }
    return SQLITE_OK;
}

} // namespace SqliteCells

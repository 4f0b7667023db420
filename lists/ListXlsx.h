#pragma once

#include <QString>

class PupilList;

namespace ListXlsx {

// Writes the list as an Excel workbook (through libxlsxwriter) into the
// file `fileName`: one sheet, the column titles as its first row, kept in
// view while scrolling and with a filter; the № as a number and every other
// value as text, so that a class "7А", a telephone "0123" or a date stays
// as it was typed; columns as wide as their longest value. Throws DbError.
void write(const PupilList &list, const QString &fileName);

// The most pupils one sheet holds, below its title row.
constexpr int kMaxRows = 1048575;

} // namespace ListXlsx

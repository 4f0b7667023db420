#pragma once

#include <QByteArray>
#include <QIODevice>

class PupilList;

namespace ListCsv {

// The list as a CSV file that spreadsheets open as they are set up in
// Russia: UTF-8 after a byte-order mark, fields separated by ";", the column
// titles as the first line, every line ended by CR LF. A field holding ";",
// a double quote, CR or LF is quoted (RFC 4180), its quotes doubled; NULL
// and empty text are both written as an empty field.
QByteArray toCsv(const PupilList &list);
// The same written into `to` as it is made; false when a write failed.
bool write(const PupilList &list, QIODevice &to);

} // namespace ListCsv

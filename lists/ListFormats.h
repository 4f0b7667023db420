#pragma once

#include <QString>
#include <vector>

class PupilList;
class QTemporaryFile;

// The formats a list is written in, described once: a format's extension,
// how the save dialog names it and what writes it. What a file name's
// extension means, what the save dialog offers, what --export accepts and
// which hidden files an unfinished list leaves are all read from here, so a
// new format is an enumerator, a line of the table and its writer.
namespace ListFile {

enum class Format { Csv, Xlsx, Pdf };

struct FormatEntry {
    Format format;
    QString extension; // lower case, without the dot: "csv"
    QString filter;    // the save dialog's filter: "Таблица CSV (*.csv)"
    // Writes the list into the hidden file it is being written in, open
    // when called, and closes it. Throws DbError whose details say what went
    // wrong.
    void (*write)(const PupilList &list, QTemporaryFile &file);
};

// Every format, in the order messages name them (".csv, .xlsx, .pdf").
const std::vector<FormatEntry> &formats();
const FormatEntry &entryOf(Format format);

// The format the save dialog offers first: a spreadsheet that opens a CSV
// file reads «0123» as a number and may take «+7 …» for a formula, while in
// the workbook every value but the № stays text as typed.
inline constexpr Format kOffered = Format::Xlsx;
// The formats as the save dialog offers them: kOffered first, then the
// others in the table's order.
std::vector<const FormatEntry *> offered();

} // namespace ListFile

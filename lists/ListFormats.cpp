/*
 * Keeps one table that pairs each list format with a writer, and answers lookups from it. The
 * writers adapt the CSV, workbook and PDF code to one signature, so a caller can run any of them
 * through the entry's function pointer.
 */
#include "lists/ListFormats.h"
#include "data/schema/DbError.h"
#include "lists/ListCsv.h"
#include "lists/ListPages.h"
#include "lists/ListXlsx.h"

#include <QTemporaryFile>

namespace ListFile {

namespace {

void writeCsv(const PupilList &list, QTemporaryFile &file)
{
    // Flushing here brings out an error in the buffered tail, such as a full disk, while it can
    // still be thrown; close() returns nothing.
    if (!ListCsv::write(list, file) || !file.flush())
        throw DbError({}, file.errorString());
    file.close();
}

void writeXlsx(const PupilList &list, QTemporaryFile &file)
{
    // libxlsxwriter writes the file by its name.
    file.close();
    ListXlsx::write(list, file.fileName());
}

void writePdf(const PupilList &list, QTemporaryFile &file)
{
    ListPages::writePdf(list, file);
    // ListPages::writePdf returns no status for its writes, so the file's own error state is
    // checked besides the last flush.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        throw DbError({}, file.errorString());
    file.close();
}

} // namespace

const std::vector<FormatEntry> &formats()
{
    // Built on the first call and kept until the program ends, so references and pointers to
    // entries stay valid.
    static const std::vector<FormatEntry> table = {
        {Format::Csv, QStringLiteral("csv"), QStringLiteral("Таблица CSV (*.csv)"), writeCsv},
        {Format::Xlsx, QStringLiteral("xlsx"), QStringLiteral("Книга Excel (*.xlsx)"), writeXlsx},
        {Format::Pdf, QStringLiteral("pdf"), QStringLiteral("Документ PDF (*.pdf)"), writePdf},
    };
    return table;
}

const FormatEntry &entryOf(Format format)
{
    for (const FormatEntry &entry : formats())
        if (entry.format == format)
            return entry;
    Q_ASSERT(false);
    return formats().front();
}

// With kOffered being Xlsx the order is xlsx, csv, pdf; the pointers lead into the table itself.
std::vector<const FormatEntry *> offered()
{
    std::vector<const FormatEntry *> out{&entryOf(kOffered)};
    for (const FormatEntry &entry : formats())
        if (entry.format != kOffered)
            out.push_back(&entry);
    return out;
}

} // namespace ListFile

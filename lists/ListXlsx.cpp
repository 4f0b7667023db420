#include "lists/ListXlsx.h"
#include "data/schema/DbError.h"
#include "lists/PupilList.h"
#include "platform/NativePath.h"

#include <QByteArrayView>
#include <QFile>
#include <algorithm>
#include <memory>
#include <vector>
#include <xlsxwriter.h>
#include <zlib.h>

namespace ListXlsx {

namespace {

// Past this many pupils the sheet is written row by row to a temporary
// file with its texts in the cells themselves, so that memory stays small.
constexpr int kRowsInMemory = 100000;
// Column widths in characters of the sheet's font.
constexpr int kNarrowest = 6;
constexpr int kWidest = 60;

struct Closer {
    void operator()(lxw_workbook *wb) const { workbook_close(wb); }
};

[[noreturn]] void fail(const QString &fileName, lxw_error error)
{
    throw DbError(QStringLiteral("Не удалось записать книгу Excel «%1»").arg(fileName),
                  QString::fromUtf8(lxw_strerror(error)));
}

void check(const QString &fileName, lxw_error error)
{
    if (error != LXW_NO_ERROR)
        fail(fileName, error);
}

// A zip file's little-endian numbers.
quint32 numberAt(const QByteArray &bytes, qsizetype at, int size)
{
    quint32 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | quint8(bytes[at + i]);
    return v;
}

// Whether one part of the workbook, `size` bytes deflated from `at` in the
// file, is a whole XML document: it ends by closing the element it opens.
bool wholeXml(QFile &f, qint64 at, qint64 size)
{
    if (!f.seek(at))
        return false;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    QByteArray start, tail;
    std::vector<char> out(1 << 16);
    int rc = Z_OK;
    while (rc == Z_OK && size > 0) {
        QByteArray in = f.read(std::min<qint64>(size, 1 << 16));
        if (in.isEmpty())
            break;
        size -= in.size();
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = uInt(in.size());
        while (rc == Z_OK && z.avail_in > 0) {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            const qsizetype made = qsizetype(out.size() - z.avail_out);
            if (start.size() < 512)
                start.append(out.data(), std::min<qsizetype>(made, 512 - start.size()));
            tail.append(out.data(), made);
            if (tail.size() > 64)
                tail.remove(0, tail.size() - 64);
        }
    }
    inflateEnd(&z);
    // The root element: the first after the declaration.
    const qsizetype open = start.indexOf('<', start.startsWith("<?") ? start.indexOf("?>") : 0);
    if (rc != Z_STREAM_END || open < 0)
        return false;
    qsizetype nameEnd = open + 1;
    while (nameEnd < start.size() && !QByteArrayView(" \t\r\n>/").contains(start[nameEnd]))
        ++nameEnd;
    const QByteArray root = start.mid(open + 1, nameEnd - open - 1);
    return tail.trimmed().endsWith("</" + root + '>') || tail.trimmed().endsWith("/>");
}

// Whether the workbook reached the file whole: its zip directory at the
// end, and each XML part in it ended. The library writes the parts through
// temporary files of its own and does not see a write to them fail (a disk
// that filled up), which would leave a workbook cut short or rows missing.
bool wholeWorkbook(const QString &fileName)
{
    constexpr qint64 kEnd = 22; // the last record, with no comment after it
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly) || f.size() < kEnd || !f.seek(f.size() - kEnd))
        return false;
    const QByteArray end = f.read(kEnd);
    if (end.size() != kEnd || !end.startsWith("PK\x05\x06"))
        return false;
    const quint32 size = numberAt(end, 12, 4), start = numberAt(end, 16, 4);
    if (size == 0xFFFFFFFFu || start == 0xFFFFFFFFu)
        return true; // a ZIP64 directory, which the workbook is not made with
    if (qint64(start) + size + kEnd != f.size() || !f.seek(start))
        return false;
    const QByteArray directory = f.read(size);
    if (directory.size() != qsizetype(size))
        return false;
    for (qsizetype at = 0; at + 46 <= directory.size();) {
        if (numberAt(directory, at, 4) != 0x02014b50u)
            return false;
        const quint32 method = numberAt(directory, at + 10, 2);
        const quint32 packed = numberAt(directory, at + 20, 4);
        const qsizetype nameSize = numberAt(directory, at + 28, 2);
        const qsizetype more = qsizetype(numberAt(directory, at + 30, 2)) + numberAt(directory, at + 32, 2);
        const quint32 local = numberAt(directory, at + 42, 4);
        const QByteArray name = directory.mid(at + 46, nameSize);
        at += 46 + nameSize + more;
        if (!name.endsWith(".xml") && !name.endsWith(".rels"))
            continue;
        if (method != Z_DEFLATED || !f.seek(local))
            return false;
        const QByteArray header = f.read(30);
        if (header.size() != 30 || numberAt(header, 0, 4) != 0x04034b50u)
            return false;
        const qint64 data = qint64(local) + 30 + numberAt(header, 26, 2) + numberAt(header, 28, 2);
        if (!wholeXml(f, data, packed))
            return false;
    }
    return true;
}

} // namespace

void write(const PupilList &list, const QString &fileName)
{
    if (list.rowCount() > kMaxRows)
        throw DbError(QStringLiteral("В лист Excel помещается не больше %L1 учеников, а в списке их %L2")
                          .arg(kMaxRows)
                          .arg(list.rowCount()));
    const QByteArray path = Platform::encodedName(fileName);
    lxw_workbook_options options{};
    options.constant_memory = list.rowCount() > kRowsInMemory ? LXW_TRUE : LXW_FALSE;
    std::unique_ptr<lxw_workbook, Closer> book(workbook_new_opt(path.constData(), &options));
    if (!book)
        fail(fileName, LXW_ERROR_CREATING_XLSX_FILE);

    const QByteArray title = list.title().toUtf8();
    lxw_doc_properties properties{};
    properties.title = const_cast<char *>(title.constData());
    check(fileName, workbook_set_properties(book.get(), &properties));

    lxw_worksheet *sheet = workbook_add_worksheet(book.get(), "Ученики");
    if (!sheet)
        fail(fileName, LXW_ERROR_MEMORY_MALLOC_FAILED);
    lxw_format *heading = workbook_add_format(book.get());
    format_set_bold(heading);
    format_set_bottom(heading, LXW_BORDER_THIN);
    format_set_text_wrap(heading);
    // "@": the cells stay text when typed into, too.
    lxw_format *text = workbook_add_format(book.get());
    format_set_num_format(text, "@");

    const int columns = list.columnCount();
    std::vector<int> widths(std::size_t(columns), kNarrowest);
    for (int c = 0; c < columns; ++c) {
        const PupilList::Column &column = list.columns()[std::size_t(c)];
        widths[std::size_t(c)] = std::max(widths[std::size_t(c)], int(column.title.size()) + 2);
        check(fileName, worksheet_write_string(sheet, 0, lxw_col_t(c), column.title.toUtf8().constData(), heading));
    }
    for (int r = 0; r < list.rowCount(); ++r) {
        const auto row = lxw_row_t(r + 1);
        for (int c = 0; c < columns; ++c) {
            if (list.isNull(r, c))
                continue;
            const QString value = list.text(r, c);
            const auto col = lxw_col_t(c);
            bool number = false;
            const qint64 n = list.columns()[std::size_t(c)].isNumber ? value.toLongLong(&number) : 0;
            if (number)
                check(fileName, worksheet_write_number(sheet, row, col, double(n), nullptr));
            else if (!value.isEmpty())
                check(fileName, worksheet_write_string(sheet, row, col, value.toUtf8().constData(), text));
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], int(value.size()) + 2);
        }
    }
    for (int c = 0; c < columns; ++c) {
        const bool number = list.columns()[std::size_t(c)].isNumber;
        check(fileName, worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                                             std::min(widths[std::size_t(c)], kWidest), number ? nullptr : text));
    }
    worksheet_freeze_panes(sheet, 1, 0);
    if (columns > 0)
        check(fileName, worksheet_autofilter(sheet, 0, 0, lxw_row_t(list.rowCount()), lxw_col_t(columns - 1)));
    check(fileName, workbook_close(book.release()));
    if (!wholeWorkbook(fileName))
        throw DbError(QStringLiteral("Не удалось записать книгу Excel «%1»").arg(fileName),
                      QStringLiteral("Книга записана не полностью: не хватило места на диске или запись прервалась"));
}

} // namespace ListXlsx

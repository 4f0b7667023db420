#include "lists/ListXlsx.h"
#include "data/schema/DbError.h"
#include "lists/PupilList.h"

#include <QFile>
#include <algorithm>
#include <memory>
#include <xlsxwriter.h>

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

} // namespace

void write(const PupilList &list, const QString &fileName)
{
    if (list.rowCount() > kMaxRows)
        throw DbError(QStringLiteral("В лист Excel помещается не больше %L1 учеников, а в списке их %L2")
                          .arg(kMaxRows)
                          .arg(list.rowCount()));
    const QByteArray path = QFile::encodeName(fileName);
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
}

} // namespace ListXlsx

#pragma once

#include <QDate>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class Engine;
class RecordView;
class Snapshot;
struct ViewRequest;

// A list of pupils as it is handed out, whatever it is written as (a CSV
// file, an Excel workbook, pages on paper or in a PDF): a title naming what
// is listed, the day it was made, the columns in the order and at the widths
// the grid shows them, and each pupil's texts, NULL kept apart from empty
// text. The texts lie one after the other in one string, so a large
// register costs little more than its text; or the list is the rows of a
// snapshot it was handed, or of a record view, read where they lie as the
// list is written, so that a whole register is listed without a second copy
// of its text.
class PupilList {
public:
    struct Column {
        QString title;         // the column's name, as the grid titles it
        int width = 0;         // pixels, as the grid shows it
        bool isNumber = false; // the pupil's №: a number, not a text
    };
    // One value for each column; std::nullopt for NULL.
    using Row = std::vector<std::optional<QString>>;

    PupilList(QString title, std::vector<Column> columns, QDate date = QDate::currentDate());
    // The rows of `rows` in their order; column c of the list is the
    // snapshot's column source[c] (-1: none, every value NULL).
    PupilList(QString title, std::vector<Column> columns, std::shared_ptr<const Snapshot> rows,
              std::vector<int> source, QDate date = QDate::currentDate());
    // The rows of `view` as it shows them, but for row `leftOut` (-1: none);
    // column c of the list is the view's column source[c] (-1: none). The
    // view is read as the list is, so it must stay as it is while the list
    // is in use.
    PupilList(QString title, std::vector<Column> columns, const RecordView &view, std::vector<int> source,
              int leftOut, QDate date = QDate::currentDate());

    const QString &title() const { return title_; }
    QDate date() const { return date_; }
    const std::vector<Column> &columns() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }

    int rowCount() const;
    bool isNull(int row, int col) const;
    QString text(int row, int col) const; // empty for NULL
    void addRow(const Row &values); // only to a list of its own texts

private:
    std::size_t cell(int row, int col) const { return std::size_t(row) * columns_.size() + std::size_t(col); }

    QString title_;
    QDate date_;
    std::vector<Column> columns_;
    QString texts_;
    std::vector<qsizetype> ends_; // per cell: where its text ends in texts_
    std::vector<bool> nulls_;
    // The row of the view or snapshot that is row `row` of the list.
    int viewRow(int row) const { return leftOut_ >= 0 && row >= leftOut_ ? row + 1 : row; }

    std::shared_ptr<const Snapshot> rows_; // set: the list is these rows
    const RecordView *view_ = nullptr;     // set: the list is this view's rows
    int leftOut_ = -1;
    std::vector<int> source_;
};

namespace PupilLists {

// The title that says what a view shows, from what the page asked of it:
// "Список учеников", "Список учеников по фамилии" (a sort, by the column's
// order phrase), "Список учеников — класс 7А" (a search by class, the class
// as typed), "Список учеников — поиск по фамилии: «Иванов»" (another search).
QString titleFor(const ViewRequest &request);

// A grid column as the user left it: the field it shows and its width in
// pixels. The grid hands them over in the order it shows them, hidden ones
// left out.
struct ShownColumn {
    QString field;
    int width = 0;
};

// The pupils as the grid shows them: the view's rows in its order, a row's
// unstored change as typed, the new row nothing was typed into left out; a
// field the view's statement did not select is NULL. The title is made from
// the view's request. The list reads the view itself: it is valid while the
// view stays as it is.
PupilList fromView(const RecordView &view, const std::vector<ShownColumn> &columns);

// The pupils of the register, all of them or those of one class (compared
// as the search page compares, letter case aside), in the grid's columns at
// its stored widths; ordered by `sortColumn` first, when given, then by
// Фамилия, Имя and Отчество, in the Russian order the sort page uses.
// Throws DbError.
PupilList fromRegister(Engine &engine, const QString &className = {}, const QString &sortColumn = {});

} // namespace PupilLists

/*
 * Serves the rows of a pupil list from one of three places: a record view, a shared snapshot, or
 * texts packed into the list's own string. The constructor chosen settles which, and the accessors
 * test for the view, then the snapshot, then fall back to the packed texts. For the first two,
 * source_ maps a list column to a column there, a negative index standing for none. The builders
 * in PupilLists use only these two: one wraps the view it is given, the other loads a snapshot,
 * sorts it and hands it to the list.
 */
#include "lists/PupilList.h"
#include "data/schema/DbError.h"
#include "data/engines/Engine.h"
#include "data/view/RecordView.h"
#include "data/schema/RegisterSchema.h"
#include "data/rows/RussianText.h"
#include "data/view/ViewReading.h"
#include "data/view/ViewRequest.h"

PupilList::PupilList(QString title, std::vector<Column> columns, QDate date)
    : title_(std::move(title)), date_(date), columns_(std::move(columns))
{
}

PupilList::PupilList(QString title, std::vector<Column> columns, std::shared_ptr<const Snapshot> rows,
                     std::vector<int> source, QDate date)
    : title_(std::move(title)), date_(date), columns_(std::move(columns)), rows_(std::move(rows)),
      source_(std::move(source))
{
    Q_ASSERT(source_.size() == columns_.size());
}

// A leftOut outside the view's rows is stored as -1, so that rowCount never subtracts a row that
// viewRow does not skip. With leftOut 2 in a view of 5 rows the list has 4, and its row 2 is the
// view's row 3.
PupilList::PupilList(QString title, std::vector<Column> columns, const RecordView &view, std::vector<int> source,
                     int leftOut, QDate date)
    : title_(std::move(title)), date_(date), columns_(std::move(columns)), view_(&view),
      leftOut_(leftOut >= 0 && leftOut < view.rowCount() ? leftOut : -1), source_(std::move(source))
{
    Q_ASSERT(source_.size() == columns_.size());
}

int PupilList::rowCount() const
{
    if (view_)
        return view_->rowCount() - (leftOut_ >= 0 ? 1 : 0);
    if (rows_)
        return int(rows_->rowCount());
    // Each packed cell has one entry in ends_, so 6 entries under 3 columns make 2 rows. Without
    // columns there is nothing to divide by.
    return columns_.empty() ? 0 : int(ends_.size() / columns_.size());
}

bool PupilList::isNull(int row, int col) const
{
    if (view_) {
        const int from = source_[std::size_t(col)];
        // The sign is tested first, so the view is never asked about a column it does not have.
        return from < 0 || view_->isNull(viewRow(row), from);
    }
    if (rows_) {
        const int from = source_[std::size_t(col)];
        return from < 0 || rows_->isNull(std::size_t(row), from);
    }
    return nulls_[cell(row, col)];
}

QString PupilList::text(int row, int col) const
{
    // isNull is also true for a column without a source, which keeps a negative index from
    // reaching the text call.
    if (view_)
        return isNull(row, col) ? QString() : view_->text(viewRow(row), source_[std::size_t(col)]);
    if (rows_)
        return isNull(row, col) ? QString() : rows_->text(std::size_t(row), source_[std::size_t(col)]);
    const std::size_t i = cell(row, col);
    // A cell begins where the one before it ends. The values "Анна", NULL, "Олег" give ends 4, 4,
    // 8, so cell 2 is the 4 characters from position 4.
    const qsizetype begin = i ? ends_[i - 1] : 0;
    return texts_.mid(begin, ends_[i] - begin);
}

void PupilList::addRow(const Row &values)
{
    // The row must be complete: cell() counts in whole rows, so one value too few would shift
    // every cell added later.
    Q_ASSERT(values.size() == columns_.size() && !rows_ && !view_);
    for (const std::optional<QString> &v : values) {
        if (v)
            texts_ += *v;
        // A NULL gets an end as well, equal to the previous one. Its length is 0 like that of an
        // empty text, and only nulls_ tells the two apart.
        ends_.push_back(texts_.size());
        nulls_.push_back(!v);
    }
}

namespace PupilLists {

namespace {

const QString kListOf = QStringLiteral("Список учеников");

// "по фамилии" for a column the sort page orders by.
QString phraseOf(const QString &column)
{
    // An unknown column yields an empty phrase, which titleOf leaves out and titleFor replaces
    // with the field's name.
    const RegisterSchema::Column *c = RegisterSchema::find(column);
    return c ? c->orderPhrase : QString();
}

QString titleOf(const QString &className, const QString &sortColumn)
{
    QString title = kListOf;
    const QString phrase = phraseOf(sortColumn);
    if (!phrase.isEmpty())
        title += u' ' + phrase;
    if (!className.isEmpty())
        title += QStringLiteral(" — класс ") + className;
    return title;
}

bool isNumber(const QString &field)
{
    const RegisterSchema::Column *c = RegisterSchema::find(field);
    return c && c->isNumber;
}

} // namespace

QString titleFor(const ViewRequest &request)
{
    switch (request.kind) {
    case ViewRequest::Kind::Statement:
    case ViewRequest::Kind::AllPupils:
        break;
    case ViewRequest::Kind::OrderedBy:
        return titleOf({}, request.column);
    case ViewRequest::Kind::Matching: {
        if (request.column == RegisterSchema::classColumn().name)
            return titleOf(request.text, {});
        const QString phrase = phraseOf(request.column);
        // The three values go in with a single arg call, so a "%1" typed into the search text is
        // shown as typed and not filled in.
        return QStringLiteral("%1 — поиск %2: «%3»")
            .arg(kListOf, phrase.isEmpty() ? QStringLiteral("в поле «%1»").arg(request.column) : phrase,
                 request.text);
    }
    }
    return kListOf;
}

PupilList fromView(const RecordView &view, const std::vector<ShownColumn> &columns)
{
    std::vector<PupilList::Column> listed;
    std::vector<int> source;
    for (const ShownColumn &c : columns) {
        listed.push_back({c.field, c.width, isNumber(c.field)});
        source.push_back(view.columnIndex(c.field));
    }
    // Once something is typed into the new row, isModified turns true and the row is listed like
    // the others.
    const bool untouchedNewRow = view.state() == RecordView::State::Insert && !view.isModified();
    // Read from the view as the list is written: the register's text is
    // not copied once more for the list.
    return PupilList(titleFor(view.request()), std::move(listed), view, std::move(source),
                     untouchedNewRow ? view.currentRow() : -1);
}

PupilList fromRegister(Engine &engine, const QString &className, const QString &sortColumn)
{
    const ViewRequest request = className.isEmpty()
                                    ? ViewRequest::allPupils()
                                    : ViewRequest::matching(RegisterSchema::classColumn().name, className);
    std::unique_ptr<Snapshot> snap = ViewReading::open(engine, request, request.statementText(), request.values());

    // A stable sort by each key in turn, the last first, orders by all of
    // them: the chosen column, then surname, first name and patronymic.
    QStringList keys;
    for (const RegisterSchema::Column *c : RegisterSchema::nameColumns())
        keys << c->name;
    if (!sortColumn.isEmpty()) {
        if (!RegisterSchema::find(sortColumn))
            throw DbError(QStringLiteral("В таблице нет столбца «%1»").arg(sortColumn));
        // A chosen name column moves to the front instead of being sorted by twice: choosing Имя
        // gives Имя, Фамилия, Отчество.
        keys.removeAll(sortColumn);
        keys.prepend(sortColumn);
    }
    const RussianCollator collator;
    for (qsizetype k = keys.size() - 1; k >= 0; --k) {
        // A key the snapshot has no column for is skipped, and the remaining keys still order the
        // rows.
        const int col = snap->columnIndex(keys[k]);
        if (col >= 0)
            snap->orderBy(col, collator);
    }

    std::vector<PupilList::Column> listed;
    std::vector<int> source;
    for (const RegisterSchema::Column &c : RegisterSchema::columns()) {
        listed.push_back({c.name, c.gridWidth, c.isNumber});
        // The indexes are looked up while snap still owns the rows, since the return below moves
        // it into the list.
        source.push_back(snap->columnIndex(c.name));
    }
    // The list is the ordered rows themselves: a register's text is held
    // once while it is written.
    return PupilList(titleOf(className, sortColumn), std::move(listed), std::shared_ptr<const Snapshot>(std::move(snap)),
                     std::move(source));
}

} // namespace PupilLists

/*
 * Shows the record view behind a DataSource as a Qt table with a fixed list of columns, matched to
 * the view's by field name. It keeps no rows: reads and edits go straight to the view, and the
 * source's paired signals become the model's begin and end calls. A view without rows is shown as
 * one blank line, so the handlers must tell a real change in the number of lines from that line
 * being filled or emptied.
 */
#include "data/view/RecordModel.h"
#include "data/view/DataSource.h"
#include "data/schema/DbError.h"
#include "data/view/RecordView.h"

RecordModel::RecordModel(DataSource *source, std::vector<Column> columns, QObject *parent)
    : QAbstractTableModel(parent), source_(source), columns_(std::move(columns)), viewColumn_(columns_.size(), -1)
{
    connect(source_, &DataSource::aboutToReset, this, [this] { beginResetModel(); });
    connect(source_, &DataSource::reset, this, [this] {
        // Columns are matched before the reset ends, because attached widgets may ask for data as
        // soon as it does.
        mapColumns();
        endResetModel();
    });
    // The empty line of a view without rows becomes its first row, and
    // back, without the number of lines changing.
    connect(source_, &DataSource::aboutToInsertRow, this, [this](int r) {
        // The count here is the one before the insertion, and in rowInserted the one after it, so
        // "> 0" here pairs with "> 1" there. Going from 0 rows to 1 keeps one line and announces
        // only changed data; going from 3 to 4 inserts a line.
        if (viewRows() > 0)
            beginInsertRows({}, r, r);
    });
    connect(source_, &DataSource::rowInserted, this, [this] {
        if (viewRows() > 1)
            endInsertRows();
        else
            emit dataChanged(index(0, 0), index(0, columnCount() - 1));
    });
    connect(source_, &DataSource::aboutToRemoveRow, this, [this](int r) {
        // Removing the last remaining row leaves the blank line in its place, so Qt is told of no
        // removal.
        if (viewRows() > 1)
            beginRemoveRows({}, r, r);
    });
    connect(source_, &DataSource::rowRemoved, this, [this] {
        if (viewRows() > 0)
            endRemoveRows();
        else
            emit dataChanged(index(0, 0), index(0, columnCount() - 1));
    });
    // Rows read behind the window come at the end, after the first ones;
    // the line shown for no rows, should there be one, is the first of them.
    connect(source_, &DataSource::aboutToAppendRows, this, [this](int first, int last) {
        appendingOnEmpty_ = viewRows() == 0;
        if (appendingOnEmpty_)
            ++first;
        // Remembered for rowsAppended, which carries no range and must end only an insertion that
        // was begun.
        inserting_ = first <= last;
        if (inserting_)
            beginInsertRows({}, first, last);
    });
    connect(source_, &DataSource::rowsAppended, this, [this] {
        if (inserting_)
            endInsertRows();
        if (appendingOnEmpty_)
            emit dataChanged(index(0, 0), index(0, columnCount() - 1));
        inserting_ = appendingOnEmpty_ = false;
    });
    connect(source_, &DataSource::rowChanged, this, [this](int r) {
        if (r >= 0 && r < rowCount())
            emit dataChanged(index(r, 0), index(r, columnCount() - 1));
    });
    // The source may already have a view, whose reset went by before this model was connected.
    mapColumns();
}

RecordView *RecordModel::view() const
{
    return source_->dataSet();
}

void RecordModel::mapColumns()
{
    RecordView *v = view();
    // -1 marks a column the view does not have: it shows empty text and cannot be edited.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        viewColumn_[i] = v ? v->columnIndex(columns_[i].field) : -1;
}

int RecordModel::viewRows() const
{
    RecordView *v = view();
    return v ? v->rowCount() : 0;
}

bool RecordModel::isPlaceholder(int row) const
{
    return row == 0 && viewRows() == 0;
}

int RecordModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return std::max(1, viewRows());
}

int RecordModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

bool RecordModel::isEditable(int col) const
{
    RecordView *v = view();
    const int vc = viewColumn(col);
    // Decided by column alone, so every line of a column gets the same answer.
    return v && v->isActive() && vc >= 0 && !v->columns()[std::size_t(vc)].readOnly;
}

int RecordModel::maxLength(int col) const
{
    const int vc = viewColumn(col);
    return vc >= 0 ? view()->columns()[std::size_t(vc)].maxLength : 0;
}

QVariant RecordModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int vc = viewColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The blank line has no row in the view, so the view must not be asked for its text.
        if (vc < 0 || isPlaceholder(index.row()))
            return QString();
        return view()->text(index.row(), vc);
    case Qt::TextAlignmentRole:
        if (vc >= 0 && view()->columns()[std::size_t(vc)].numeric)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool RecordModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !isEditable(index.column()))
        return false;
    // A refused text leaves the row its earlier value; lastError says why.
    lastError_.clear();
    try {
        // Only the column and the text are handed over; index.row() plays no part in which row is
        // changed.
        view()->setFieldText(viewColumn(index.column()), value.toString());
        return true;
    } catch (const DbError &e) {
        lastError_ = e.text();
        return false;
    }
}

QVariant RecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < int(columns_.size()))
            return columns_[std::size_t(section)].field;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    if (role == Qt::DisplayRole)
        return QString();
    // The indicator column shows no text, but a screen reader says which
    // pupil a line is by its №.
    if (role == Qt::AccessibleTextRole) {
        // The number is looked up by name, as its place among the columns is up to whoever built
        // the model. Without such a column, or on the blank line, the text is empty.
        for (int c = 0; c < int(columns_.size()); ++c)
            if (columns_[std::size_t(c)].field == QStringLiteral("№"))
                return data(index(section, c), Qt::DisplayRole).toString();
        return QString();
    }
    return {};
}

Qt::ItemFlags RecordModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isEditable(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

/*
 * Feeds a data source's current result to Qt's table views through a fixed list of columns. The
 * source's paired signals open and close each structural change here, while row counts and cell
 * texts are read from the view at every call and not cached. What is kept is the map from grid
 * column to view column, rebuilt at each reset; data() and flags() go through it, and a -1 there
 * gives an empty cell that can't be edited.
 */
#include "RecordModel.h"
#include "DataSource.h"
#include "RecordView.h"

// viewColumn_ takes its size from the member columns_, since the parameter has been moved from by
// then; this works because columns_ is declared before it in the class.
RecordModel::RecordModel(DataSource *source, std::vector<Column> columns, QObject *parent)
    : QAbstractTableModel(parent), source_(source), columns_(std::move(columns)), viewColumn_(columns_.size(), -1)
{
    connect(source_, &DataSource::aboutToReset, this, [this] { beginResetModel(); });
    connect(source_, &DataSource::reset, this, [this] {
        // The map must be ready before endResetModel(), as attached views may ask for cells as
        // soon as the reset ends.
        mapColumns();
        endResetModel();
    });
    connect(source_, &DataSource::aboutToInsertRow, this, [this](int r) { beginInsertRows({}, r, r); });
    connect(source_, &DataSource::rowInserted, this, [this] { endInsertRows(); });
    connect(source_, &DataSource::aboutToRemoveRow, this, [this](int r) { beginRemoveRows({}, r, r); });
    connect(source_, &DataSource::rowRemoved, this, [this] { endRemoveRows(); });
    connect(source_, &DataSource::rowChanged, this, [this](int r) {
        // A row outside the table announces no cells; r = -1 still announces header section 0.
        if (r >= 0 && r < rowCount())
            emit dataChanged(index(r, 0), index(r, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, std::max(r, 0), std::max(r, 0));
    });
    connect(source_, &DataSource::currentRowChanged, this, [this] {
        // The handler is given no row numbers, so it announces the whole vertical header; with no
        // rows the range would run from 0 to -1.
        if (rowCount() > 0)
            emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    });
    mapColumns();
}

RecordView *RecordModel::view() const
{
    return source_->dataSet();
}

void RecordModel::mapColumns()
{
    RecordView *v = view();
    for (std::size_t i = 0; i < columns_.size(); ++i)
        viewColumn_[i] = v ? v->columnIndex(columns_[i].field) : -1;
}

int RecordModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !view())
        return 0;
    return view()->rowCount();
}

int RecordModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant RecordModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // A result of 0 or more means the last mapping found a view, which is why view() is used below
    // without a null test.
    const int vc = viewColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (vc < 0)
            return QString();
        return view()->text(index.row(), vc);
    case Qt::TextAlignmentRole:
        if (vc >= 0 && view()->columns()[std::size_t(vc)].numeric)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        if (cellColor_.isValid())
            return cellColor_;
        return {};
    default:
        return {};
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
    // An empty string replaces the section + 1 that the base class would show beside each row.
    if (role == Qt::DisplayRole)
        return QString();
    return {};
}

Qt::ItemFlags RecordModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int vc = viewColumn(index.column());
    if (vc >= 0 && !view()->columns()[std::size_t(vc)].readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

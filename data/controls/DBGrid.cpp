/*
 * A table view over a RecordModel, with a fixed set of columns and widths, that keeps its current
 * cell on the data source's current row. setDataSource() builds the model, applies the widths and
 * connects the source's signals; from then on followCurrentRow() moves the cell whenever the row
 * changes or the source is reset.
 */
#include "DBGrid.h"
#include "DataSource.h"
#include "RecordModel.h"
#include "RecordView.h"

#include <QHeaderView>

namespace {
// The data cells' colour: the end of an active title bar's gradient in the
// default Windows scheme the register's users know.
const QColor kCellColor(185, 209, 234);
} // namespace

// The order here is the model's column order, and applyStoredColumns() pairs widths with sections
// by the same index.
const std::vector<std::pair<QString, int>> &DBGrid::storedColumns()
{
    static const std::vector<std::pair<QString, int>> cols = {
        {QStringLiteral("№"), 20},
        {QStringLiteral("Фамилия"), 139},
        {QStringLiteral("Имя"), 149},
        {QStringLiteral("Отчество"), 135},
        {QStringLiteral("Дата рождения"), 118},
        {QStringLiteral("Класс"), 73},
        {QStringLiteral("Школа"), 73},
        {QStringLiteral("Город"), 117},
        {QStringLiteral("Адрес"), 129},
        {QStringLiteral("Домашний телефон"), 128},
    };
    return cols;
}

DBGrid::DBGrid(QWidget *parent) : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSortingEnabled(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setTabKeyNavigation(true);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    // The header raises any width below its minimum, so a low one lets the 20 pixels of the №
    // column stand.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setFixedWidth(12);
    QPalette p = palette();
    // Base also paints the area of the view that no cell covers, so it matches the cells.
    p.setColor(QPalette::Base, kCellColor);
    setPalette(p);
}

void DBGrid::setDataSource(DataSource *source)
{
    source_ = source;
    std::vector<RecordModel::Column> cols;
    for (const auto &[field, width] : storedColumns())
        cols.push_back({field, width});
    // The old model is deleted only after setModel() has switched the view to the new one.
    auto *old = model_;
    model_ = new RecordModel(source, std::move(cols), this);
    model_->setCellColor(kCellColor);
    setModel(model_);
    delete old;
    // Widths can be set only now, since the header has no sections until a model with columns is
    // in place.
    applyStoredColumns();
    connect(source_, &DataSource::currentRowChanged, this, &DBGrid::followCurrentRow);
    connect(source_, &DataSource::reset, this, &DBGrid::followCurrentRow);
    followCurrentRow();
}

void DBGrid::applyStoredColumns()
{
    const auto &cols = storedColumns();
    // resizeSection() takes the logical index, so a width stays with its field even after the user
    // has dragged columns about.
    for (int i = 0; i < int(cols.size()); ++i)
        horizontalHeader()->resizeSection(i, cols[std::size_t(i)].second);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void DBGrid::followCurrentRow()
{
    RecordView *v = source_ ? source_->dataSet() : nullptr;
    if (!v || v->currentRow() < 0)
        return;
    // Keeps the user in the same column while the row changes; with no current cell yet it starts
    // at column 1, Фамилия.
    const int col = currentIndex().isValid() ? currentIndex().column() : 1;
    const QModelIndex idx = model_->index(v->currentRow(), col);
    if (idx != currentIndex())
        setCurrentIndex(idx);
}

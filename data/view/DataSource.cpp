/*
 * Passes the record view's notifications on as its own signals, so that controls connect once and
 * stay connected when the view is exchanged.
 */
#include "data/view/DataSource.h"
#include "data/view/RecordView.h"

DataSource::DataSource(QObject *parent) : QObject(parent) {}

void DataSource::setDataSet(RecordView *view)
{
    // Without this the old view would still be heard, and setting the same view twice would
    // deliver its signals twice.
    if (view_)
        disconnect(view_, nullptr, this, nullptr);
    // Sent while dataSet() still returns the old view; reset() follows once the new one is
    // connected. A null view sends neither.
    if (view)
        emit aboutToReset();
    view_ = view;
    if (!view_)
        return;
    connect(view_, &RecordView::aboutToReset, this, &DataSource::aboutToReset);
    connect(view_, &RecordView::reset, this, &DataSource::reset);
    connect(view_, &RecordView::aboutToInsertRow, this, &DataSource::aboutToInsertRow);
    connect(view_, &RecordView::rowInserted, this, &DataSource::rowInserted);
    connect(view_, &RecordView::aboutToRemoveRow, this, &DataSource::aboutToRemoveRow);
    connect(view_, &RecordView::rowRemoved, this, &DataSource::rowRemoved);
    connect(view_, &RecordView::rowChanged, this, &DataSource::rowChanged);
    connect(view_, &RecordView::aboutToAppendRows, this, &DataSource::aboutToAppendRows);
    connect(view_, &RecordView::rowsAppended, this, &DataSource::rowsAppended);
    connect(view_, &RecordView::currentRowChanged, this, &DataSource::currentRowChanged);
    connect(view_, &RecordView::stateChanged, this, &DataSource::stateChanged);
    emit reset();
}

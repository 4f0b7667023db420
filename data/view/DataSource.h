#pragma once

#include <QObject>

class RecordView;

// DataSource1: hands the record view to the controls bound to it. Every
// bound control (the grid, the delete page's fields and hidden number)
// follows one current row through these notifications.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);

    void setDataSet(RecordView *view);
    RecordView *dataSet() const { return view_; }

signals:
    void aboutToReset();
    void reset();
    void aboutToInsertRow(int row);
    void rowInserted(int row);
    void aboutToRemoveRow(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    // Rows that came at the end while the view was being read.
    void aboutToAppendRows(int first, int last);
    void rowsAppended();
    void currentRowChanged(int row);
    void stateChanged();

private:
    RecordView *view_ = nullptr;
};

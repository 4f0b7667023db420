#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <vector>

class DataSource;
class RecordView;

// The record view as the grid's table: a fixed set of columns, each found
// in the view's result by name, shown whether the view is open or not.
class RecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;
        int width;
    };

    RecordModel(DataSource *source, std::vector<Column> columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const std::vector<Column> &fixedColumns() const { return columns_; }
    RecordView *view() const;
    // The view's column shown in grid column `col`, or -1.
    int viewColumn(int col) const { return viewColumn_[std::size_t(col)]; }
    void setCellColor(const QColor &c) { cellColor_ = c; }

private:
    void mapColumns();

    DataSource *source_;
    std::vector<Column> columns_;
    std::vector<int> viewColumn_;
    QColor cellColor_;
};

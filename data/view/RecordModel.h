#pragma once

#include <QAbstractTableModel>
#include <vector>

class DataSource;
class RecordView;

// The record view as the grid's table: a fixed set of columns, each found
// in the view's result by name, shown whether the view is open or not. A
// closed or empty view shows one empty line, where typing into an open
// view starts a new row.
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
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    RecordView *view() const;
    // The view's column shown in grid column `col`, or -1.
    int viewColumn(int col) const { return viewColumn_[std::size_t(col)]; }
    // Whether grid column `col` can be typed into.
    bool isEditable(int col) const;
    // Whether the line is the empty one shown for a view without rows.
    bool isPlaceholder(int row) const;
    int maxLength(int col) const;
    // Why the last setData was refused.
    QString lastError() const { return lastError_; }

private:
    void mapColumns();
    int viewRows() const;

    DataSource *source_;
    std::vector<Column> columns_;
    std::vector<int> viewColumn_;
    QString lastError_;
    bool inserting_ = false;
    bool appendingOnEmpty_ = false;
};

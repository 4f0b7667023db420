#pragma once

#include <QTableView>

class DataSource;
class RecordModel;

// DBGrid1: the record view as a table of the ten register columns, with a
// title row and an indicator column at the left.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return source_; }
    RecordModel *recordModel() const { return model_; }

    // The columns and their widths in pixels, as the window stores them.
    static const std::vector<std::pair<QString, int>> &storedColumns();

private:
    void applyStoredColumns();
    void followCurrentRow();

    DataSource *source_ = nullptr;
    RecordModel *model_ = nullptr;
};

#pragma once

#include <QStyledItemDelegate>

class DBGrid;

// Draws the grid's cells (only the current cell highlighted, and only while
// the grid has the focus) and gives the cell editor the grid's keys: the
// first changing key starts the row's change, Escape reverts the editor
// before it discards the row's change, and keys that move the cell cursor
// go to the grid after the editor's text went into the row.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(DBGrid *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    DBGrid *grid_;
};

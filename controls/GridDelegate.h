#pragma once

#include <QStyledItemDelegate>
#include <optional>

class CellEditorHost;
class QAbstractItemView;

// Draws the grid's cells (only the current cell highlighted, and only while
// the grid has the focus) and gives the cell editor the grid's keys: the
// first changing key starts the row's change, Escape reverts the editor
// before it discards the row's change, and keys that move the cell cursor
// go to the grid, which first gives the editor's text to the row. A text the
// row refuses stays in the editor, which stays open.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The delegate of view, whose grid behaviour host gives; the view owns
    // the delegate.
    GridDelegate(QAbstractItemView *view, CellEditorHost *host);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // Gives what was typed into the editor to the row; false when the row
    // refused it (and the user was told why), the editor keeping the text.
    bool giveText(QWidget *editor, const QModelIndex &index) const;
    // What was typed into the editor and not given to the row yet; nothing
    // when the editor holds the row's value.
    std::optional<QString> typedText(const QWidget *editor) const;
    // Puts typed text back into a new editor of the same cell.
    void retype(QWidget *editor, const QString &text) const;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QAbstractItemView *view_;
    CellEditorHost *host_;
};

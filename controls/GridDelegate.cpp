#include "controls/GridDelegate.h"
#include "controls/DBGrid.h"
#include "controls/Dispatch.h"
#include "data/RecordModel.h"
#include "data/RecordView.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {
const char *const kOriginal = "originalText";
const char *const kTyped = "typed";
} // namespace

GridDelegate::GridDelegate(DBGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    if (index == grid_->currentIndex() && grid_->hasGridFocus())
        opt.state |= QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, opt, index);
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    const int max = grid_->recordModel()->maxLength(index.column());
    if (max > 0)
        edit->setMaxLength(max);
    // The first key that changes the text gives the row its unstored change.
    connect(edit, &QLineEdit::textEdited, edit, [this, edit] {
        if (!edit->property(kTyped).toBool()) {
            edit->setProperty(kTyped, true);
            grid_->startRowChange();
        }
    });
    return edit;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = static_cast<QLineEdit *>(editor);
    // The row changes under an open editor (its state, other columns):
    // what the user typed stays.
    if (edit->property(kTyped).toBool())
        return;
    const QString text = index.data(Qt::EditRole).toString();
    edit->setText(text);
    edit->setProperty(kOriginal, text);
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *edit = static_cast<QLineEdit *>(editor);
    if (!edit->property(kTyped).toBool())
        return;
    if (!model->setData(index, edit->text(), Qt::EditRole)) {
        // Refused: the user is told why; the row keeps its earlier value,
        // and so does the editor.
        if (auto *records = qobject_cast<RecordModel *>(model))
            Dispatch::report(records->lastError());
        edit->setText(edit->property(kOriginal).toString());
    }
    edit->setProperty(kOriginal, edit->text());
    edit->setProperty(kTyped, false);
}

bool GridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(object);
    if (!edit || event->type() != QEvent::KeyPress)
        return QStyledItemDelegate::eventFilter(object, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        if (edit->text() != edit->property(kOriginal).toString()) {
            edit->setText(edit->property(kOriginal).toString());
            edit->selectAll();
        } else {
            emit closeEditor(edit, QAbstractItemDelegate::RevertModelCache);
            grid_->discardRowChange();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit commitData(edit);
        emit closeEditor(edit, QAbstractItemDelegate::NoHint);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Insert:
        emit commitData(edit);
        emit closeEditor(edit, QAbstractItemDelegate::NoHint);
        grid_->handleKey(key);
        return true;
    case Qt::Key_Delete:
        if (key->modifiers() & Qt::ControlModifier) {
            emit closeEditor(edit, QAbstractItemDelegate::RevertModelCache);
            grid_->handleKey(key);
            return true;
        }
        break;
    default:
        break;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

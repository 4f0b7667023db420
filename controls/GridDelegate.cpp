#include "controls/GridDelegate.h"
#include "controls/CellEditorHost.h"
#include "controls/Dispatch.h"
#include "data/view/RecordModel.h"
#include "data/view/RecordView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <limits>

namespace {
const char *const kOriginal = "originalText";
const char *const kTyped = "typed";
} // namespace

GridDelegate::GridDelegate(QAbstractItemView *view, CellEditorHost *host)
    : QStyledItemDelegate(view), view_(view), host_(host)
{
}

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    if (index == view_->currentIndex() && host_->hasGridFocus())
        opt.state |= QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, opt, index);
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    // Nothing typed or pasted is cut: QLineEdit's own limit counts UTF-16
    // units, and a text longer than its column is refused, with the reason,
    // when it goes into the row.
    edit->setMaxLength(std::numeric_limits<int>::max());
    // The first key that changes the text gives the row its unstored change.
    connect(edit, &QLineEdit::textEdited, edit, [this, edit] {
        if (!edit->property(kTyped).toBool()) {
            edit->setProperty(kTyped, true);
            host_->startRowChange();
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

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    giveText(editor, index);
}

bool GridDelegate::giveText(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = static_cast<QLineEdit *>(editor);
    if (!edit->property(kTyped).toBool())
        return true;
    RecordModel *model = host_->recordModel();
    if (!model->setData(index, edit->text(), Qt::EditRole)) {
        // The row keeps its earlier value; the editor keeps what was typed,
        // for the user to correct it or to press Escape.
        Dispatch::report(model->lastError());
        return false;
    }
    edit->setProperty(kOriginal, edit->text());
    edit->setProperty(kTyped, false);
    return true;
}

std::optional<QString> GridDelegate::typedText(const QWidget *editor) const
{
    if (!editor->property(kTyped).toBool())
        return std::nullopt;
    return static_cast<const QLineEdit *>(editor)->text();
}

void GridDelegate::retype(QWidget *editor, const QString &text) const
{
    auto *edit = static_cast<QLineEdit *>(editor);
    edit->setText(text);
    edit->setProperty(kTyped, true);
}

bool GridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(object);
    if (edit && event->type() == QEvent::FocusOut) {
        // A box or a menu over the window takes the focus for a while: no
        // leaving. Nor is the focus going to the grid itself (a click on a
        // cell, a key the grid acts on): the grid gives the editor's text
        // to the row when its cursor moves. Any other control: the text goes
        // into the row, and a refused one keeps the focus here.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        QWidget *now = QApplication::focusWidget();
        if (now && (now == view_ || view_->isAncestorOf(now)))
            return false;
        host_->giveEditorText();
        return false;
    }
    if (!edit || event->type() != QEvent::KeyPress)
        return QStyledItemDelegate::eventFilter(object, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
    case Qt::Key_Escape:
        if (edit->text() != edit->property(kOriginal).toString()) {
            edit->setText(edit->property(kOriginal).toString());
            edit->selectAll();
        } else {
            emit closeEditor(edit, QAbstractItemDelegate::RevertModelCache);
            host_->discardRowChange();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        host_->giveEditorText();
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!ctrl)
            break;
        host_->handleKey(key);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Insert:
        host_->handleKey(key);
        return true;
    case Qt::Key_Delete:
        if (ctrl) {
            host_->handleKey(key);
            return true;
        }
        break;
    default:
        break;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

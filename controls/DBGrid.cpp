#include "controls/DBGrid.h"
#include "controls/AccessibleFocus.h"
#include "controls/Dispatch.h"
#include "controls/GridDelegate.h"
#include "controls/IndicatorHeader.h"
#include "controls/MessageBoxes.h"
#include "data/view/DataSource.h"
#include "data/view/RecordModel.h"
#include "data/view/RecordView.h"
#include "data/schema/RegisterSchema.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <optional>

namespace {
// The data cells' colour: the end of an active title bar's gradient in the
// default Windows scheme the register's users know.
const QColor kCellColor(185, 209, 234);
} // namespace

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), indicator_(new IndicatorHeader(this))
{
    setVerticalHeader(indicator_);
    indicator_->setRecordView([this] { return recordView(); });
    setItemDelegate(new GridDelegate(this, this));
    // No selection of Qt's own: only the current cell is highlighted, and
    // only while the grid has the focus, which the delegate draws.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setSortingEnabled(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setTabKeyNavigation(true);
    setShowGrid(true);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette p = palette();
    p.setColor(QPalette::Base, kCellColor);
    setPalette(p);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DBGrid::keepCurrentRowVisible);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        const bool wasHere = old && (old == this || isAncestorOf(old));
        const bool isHere = now && (now == this || isAncestorOf(now));
        // Only a move to another control of this window counts: a box that
        // opens over it (the delete confirmation) does not.
        if (wasHere && !isHere && now && now->window() == window())
            focusLeft();
        viewport()->update();
    });
}

DBGrid::~DBGrid()
{
    // Destroying the children moves the focus; the grid must not hear of it
    // half destroyed.
    disconnect(focusWatch_);
}

RecordView *DBGrid::recordView() const
{
    return source_ ? source_->dataSet() : nullptr;
}

void DBGrid::setDataSource(DataSource *source)
{
    if (source_) {
        disconnect(source_, nullptr, this, nullptr);
        disconnect(source_, nullptr, indicator_->viewport(), nullptr);
    }
    source_ = source;
    std::vector<RecordModel::Column> cols;
    for (const RegisterSchema::Column &c : RegisterSchema::columns())
        cols.push_back({c.name, c.gridWidth});
    auto *old = model_;
    model_ = new RecordModel(source, std::move(cols), this);
    setModel(model_);
    delete old;
    applyStoredColumns();
    connect(source_, &DataSource::currentRowChanged, this, &DBGrid::followCurrentRow);
    connect(source_, &DataSource::reset, this, &DBGrid::followCurrentRow);
    connect(source_, &DataSource::stateChanged, indicator_->viewport(), qOverload<>(&QWidget::update));
    connect(source_, &DataSource::rowChanged, indicator_->viewport(), qOverload<>(&QWidget::update));
    followCurrentRow();
}

void DBGrid::applyStoredColumns()
{
    const auto cols = RegisterSchema::columns();
    for (int i = 0; i < int(cols.size()); ++i)
        horizontalHeader()->resizeSection(i, cols[std::size_t(i)].gridWidth);
    indicator_->setDefaultSectionSize(fontMetrics().height() + 4);
}

bool DBGrid::hasGridFocus() const
{
    QWidget *f = QApplication::focusWidget();
    return f && (f == this || isAncestorOf(f));
}

void DBGrid::followCurrentRow()
{
    RecordView *v = recordView();
    if (!v)
        return;
    const int row = std::max(0, v->currentRow());
    int col = currentIndex().isValid() ? currentIndex().column() : -1;
    if (col < 0)
        col = editableColumnAfter(-1, true);
    const QModelIndex idx = model_->index(row, col);
    if (idx != currentIndex()) {
        const QScopedValueRollback<bool> sync(syncing_, true);
        setCurrentIndex(idx);
    }
    indicator_->viewport()->update();
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // However the cursor was moved (a key, a click, the scroll bar), an
    // open editor's text goes into its row first; refused, the cursor goes
    // back to the editor, which keeps the text.
    if (!syncing_ && !giveEditorTextAt(previous)) {
        moveToRow(previous.row(), previous.column());
        return;
    }
    // Past the table's own, which tells a screen reader that the cell has
    // the focus even while a button keeps it.
    QAbstractItemView::currentChanged(current, previous);
    if (hasFocus())
        AccessibleFocus::announceCell(this, current);
    indicator_->viewport()->update();
    RecordView *v = recordView();
    if (syncing_ || !v || !v->isActive() || !current.isValid() || current.row() == v->currentRow())
        return;
    if (model_->isPlaceholder(current.row()))
        return;
    if (!Dispatch::run([&] { v->setCurrentRow(current.row()); })) {
        // Storing was refused: the cursor stays on the row with its change.
        moveToRow(v->currentRow(), previous.isValid() ? previous.column() : current.column());
    }
}

void DBGrid::moveToRow(int row, int column)
{
    const QScopedValueRollback<bool> sync(syncing_, true);
    setCurrentIndex(model_->index(std::max(0, row), column));
}

bool DBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (!model_ || !model_->isEditable(index.column()))
        return false;
    return QTableView::edit(index, trigger, event);
}

void DBGrid::startRowChange()
{
    if (RecordView *v = recordView())
        Dispatch::run([v] { v->edit(); });
}

void DBGrid::discardRowChange()
{
    if (RecordView *v = recordView())
        v->cancel();
}

bool DBGrid::giveEditorText()
{
    return giveEditorTextAt(currentIndex());
}

bool DBGrid::giveEditorTextAt(const QModelIndex &index)
{
    QWidget *editor = index.isValid() ? indexWidget(index) : nullptr;
    if (!editor)
        return true;
    if (!static_cast<GridDelegate *>(itemDelegate())->giveText(editor, index)) {
        editor->setFocus(Qt::OtherFocusReason);
        return false;
    }
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void DBGrid::closeOpenEditor(bool commit)
{
    if (state() != EditingState)
        return;
    QWidget *editor = indexWidget(currentIndex());
    if (!editor)
        editor = focusWidget() != this ? QApplication::focusWidget() : nullptr;
    if (!editor || !isAncestorOf(editor))
        return;
    if (commit)
        commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

int DBGrid::editableColumnAfter(int visual, bool forward) const
{
    const int n = model_ ? model_->columnCount() : 0;
    for (int v = visual + (forward ? 1 : -1); v >= 0 && v < n; v += forward ? 1 : -1) {
        const int logical = horizontalHeader()->logicalIndex(v);
        const int vc = model_->viewColumn(logical);
        RecordView *rv = recordView();
        const bool readOnly = rv && vc >= 0 && rv->columns()[std::size_t(vc)].readOnly;
        if (!readOnly && !isColumnHidden(logical))
            return logical;
    }
    return -1;
}

void DBGrid::tabMove(bool forward)
{
    const QModelIndex cur = currentIndex();
    const int visual = cur.isValid() ? horizontalHeader()->visualIndex(cur.column()) : -1;
    const int next = editableColumnAfter(visual, forward);
    if (next >= 0) {
        setCurrentIndex(model_->index(std::max(0, cur.row()), next));
        return;
    }
    // Past the last column: the first column of the next row (a new row
    // after the last one); before the first: the last of the previous row.
    const int wrapCol = forward ? editableColumnAfter(-1, true) : editableColumnAfter(model_->columnCount(), false);
    RecordView *v = recordView();
    if (forward) {
        if (v && v->isActive() && cur.row() >= model_->rowCount() - 1) {
            if (appendRow() && v->currentRow() >= 0)
                moveToRow(v->currentRow(), wrapCol);
            return;
        }
        setCurrentIndex(model_->index(cur.row() + 1, wrapCol));
    } else if (cur.row() > 0) {
        setCurrentIndex(model_->index(cur.row() - 1, wrapCol));
    }
}

bool DBGrid::appendRow()
{
    RecordView *v = recordView();
    if (!v || !v->isActive() || !giveEditorText())
        return false;
    // An untouched new row at the end stays the only one.
    if (v->state() == RecordView::State::Insert && !v->isModified())
        return true;
    return Dispatch::run([v] { v->appendRow(); });
}

bool DBGrid::insertRow()
{
    RecordView *v = recordView();
    if (!v || !v->isActive() || !giveEditorText())
        return false;
    return Dispatch::run([v] { v->insertRow(std::max(0, v->currentRow())); });
}

void DBGrid::deleteRow()
{
    RecordView *v = recordView();
    if (!v || !v->isActive() || v->rowCount() == 0)
        return;
    // Not confirmed, an open editor keeps what was typed into it.
    if (!MessageBoxes::confirmDelete(window()))
        return;
    auto *delegate = static_cast<GridDelegate *>(itemDelegate());
    const QModelIndex at = currentIndex();
    QWidget *editor = at.isValid() ? indexWidget(at) : nullptr;
    const std::optional<QString> typed = editor ? delegate->typedText(editor) : std::nullopt;
    closeOpenEditor(false);
    if (Dispatch::run([v] { v->deleteCurrent(); }) || !typed)
        return;
    // The row was not deleted: nor is what was typed into its cell lost.
    if (edit(at, EditKeyPressed, nullptr))
        if (QWidget *again = indexWidget(at))
            delegate->retype(again, *typed);
}

void DBGrid::handleKey(QKeyEvent *event)
{
    const bool deletes = event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier);
    if (!deletes && !giveEditorText())
        return;
    keyPressEvent(event);
}

QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+Home and Ctrl+End go to the first and the last row and keep the
    // column, so that what is typed next goes where it went before.
    // The last row is the last of every row: those still being read are
    // waited for.
    const QModelIndex cur = currentIndex();
    if ((action == MoveHome || action == MoveEnd) && (modifiers & Qt::ControlModifier) && model_ && cur.isValid()) {
        if (action == MoveEnd)
            waitForEveryRow();
        return model_->index(action == MoveHome ? 0 : model_->rowCount() - 1, cur.column());
    }
    return QTableView::moveCursor(action, modifiers);
}

void DBGrid::waitForEveryRow()
{
    RecordView *v = recordView();
    if (v && v->isReading())
        Dispatch::run([v] { v->finishReading(); });
}

void DBGrid::keyboardSearch(const QString &)
{
    // Typing never moves the cursor: on a column that cannot be typed into
    // (№) a key does nothing, instead of jumping to a row whose text starts
    // with it and storing the change of the row it left.
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    RecordView *v = recordView();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int row = currentIndex().row();
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab stays inside the grid; Ctrl+Tab is the way out.
        if (ctrl)
            leaveGrid(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        else
            tabMove(event->key() == Qt::Key_Tab);
        return;
    case Qt::Key_Down:
        // Below the last row that has come is the next one to come.
        if (!ctrl && v && v->isActive() && row >= model_->rowCount() - 1)
            waitForEveryRow();
        if (!ctrl && v && v->isActive() && row >= model_->rowCount() - 1) {
            appendRow();
            return;
        }
        break;
    case Qt::Key_Insert:
        if (event->modifiers() == Qt::NoModifier) {
            insertRow();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (ctrl) {
            deleteRow();
            return;
        }
        break;
    case Qt::Key_Escape:
        discardRowChange();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        if (state() != EditingState && currentIndex().isValid())
            edit(currentIndex(), EditKeyPressed, event);
        return;
    case Qt::Key_Backspace:
        if (state() != EditingState && currentIndex().isValid() && edit(currentIndex(), AnyKeyPressed, event)) {
            if (QWidget *editor = indexWidget(currentIndex()))
                QApplication::sendEvent(editor, event);
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex hit = indexAt(event->position().toPoint());
    clickOnCurrent_ = hit.isValid() && hit == currentIndex() && event->button() == Qt::LeftButton;
    QTableView::mousePressEvent(event);
    // A click that left an editor open (beside the cells, or on another
    // cell when the editor's text was refused) gives it the focus back.
    if (QWidget *editor = indexWidget(currentIndex()); editor && !editor->hasFocus())
        editor->setFocus(Qt::MouseFocusReason);
}

void DBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    // A click on the current cell opens its editor at once, so that typing
    // right after the click is not lost.
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (clickOnCurrent_ && hit == currentIndex() && state() != EditingState)
        edit(hit, EditKeyPressed, nullptr);
    clickOnCurrent_ = false;
}

void DBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
    // The table itself is announced once this returns; the current cell
    // then, so that a screen reader reads where typing goes.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus())
                AccessibleFocus::announceCell(this, currentIndex());
        },
        Qt::QueuedConnection);
}

void DBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void DBGrid::resizeEvent(QResizeEvent *event)
{
    // Also the viewport's: scroll bars come up after the rows changed (a
    // row appended at the bottom makes the vertical one come up, and with
    // it the horizontal one), and the current row must not end up behind
    // them.
    QTableView::resizeEvent(event);
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void DBGrid::leaveGrid(bool forward)
{
    // The window's own move to the next or previous control in tab order,
    // past the item view's, which keeps Tab for the cells.
    QAbstractScrollArea::focusNextPrevChild(forward);
}

void DBGrid::focusLeft()
{
    // A new row nothing was typed into goes when the focus leaves; a
    // change is kept until the cursor leaves its row.
    RecordView *v = recordView();
    if (v && v->state() == RecordView::State::Insert && !v->isModified())
        v->cancel();
}

void DBGrid::keepCurrentRowVisible()
{
    // Scrolling moves the current row along, as the register's users know
    // from their grid: it stays among the rows that are fully shown.
    RecordView *v = recordView();
    if (syncing_ || !v || !v->isActive() || v->rowCount() == 0 || !currentIndex().isValid())
        return;
    const int h = indicator_->defaultSectionSize();
    const int vh = viewport()->height();
    int top = rowAt(0);
    int bottom = rowAt(vh - 1);
    if (top < 0)
        return;
    if (bottom < 0)
        bottom = model_->rowCount() - 1;
    if (rowViewportPosition(top) < 0 && top < bottom)
        ++top;
    if (rowViewportPosition(bottom) + h > vh && bottom > top)
        --bottom;
    const int row = currentIndex().row();
    if (row >= top && row <= bottom)
        return;
    const int target = row < top ? top : bottom;
    const QModelIndex idx = model_->index(target, currentIndex().column());
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
}

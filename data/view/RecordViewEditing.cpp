// The record view's unstored change of its current row: the cursor moved
// (storing the change first), a row edited, typed into, inserted, stored
// through RowWriter, cancelled or deleted.

#include "data/view/RecordView.h"
#include "data/view/Connection.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/RowWriter.h"

#include <algorithm>

// True once setFieldText has flagged a field. The flags record typing, not difference: a field
// typed back to its old text still counts here, and post() sorts that out against the stored
// value. A row just opened by edit() or insertRow() has only false flags, and in Browse the list
// is empty, so both answer false.
bool RecordView::isModified() const
{
    for (bool t : typed_)
        if (t)
            return true;
    return false;
}

void RecordView::setCurrentRow(int row)
{
    // An index out of range is ignored rather than clamped, and asking for the row the cursor is
    // on stores nothing.
    if (!isActive() || row == current_ || row < 0 || row >= rowCount())
        return;
    if (state_ == State::Insert && !isModified()) {
        // An untouched new row is dropped; rows after it move up.
        const int dropped = current_;
        dropNewRow();
        // `row` was counted with the new row in place: with the new row at 2, a request for row 5
        // becomes row 4.
        if (row > dropped)
            --row;
    } else if (state_ != State::Browse) {
        // A throw from here leaves the cursor on the row that could not be stored, its change
        // still open.
        post();
    }
    if (row >= rowCount())
        row = rowCount() - 1;
    if (row == current_)
        return;
    const int old = current_;
    current_ = row;
    emit rowChanged(old);
    emit rowChanged(current_);
    emit currentRowChanged(current_);
}

// False only when the view is not active. With no rows at all there is nothing to edit, so a new
// row is opened instead and the state becomes Insert, not Edit.
bool RecordView::edit()
{
    if (!isActive())
        return false;
    if (state_ == State::Edit || state_ == State::Insert)
        return true;
    if (rowCount() == 0) {
        appendRow();
        return true;
    }
    // The change is made on a copy; the snapshot keeps the stored values, which post() compares
    // with and cancel() falls back to.
    buffer_ = snap_->rowValues(std::size_t(current_));
    typed_.assign(buffer_.texts.size(), false);
    setState(State::Edit);
    emit rowChanged(current_);
    return true;
}

void RecordView::setFieldText(int col, const QString &text)
{
    if (!isActive())
        throw DbError(QStringLiteral("Таблица закрыта: изменять нечего"));
    if (current_ < 0)
        throw DbError(QStringLiteral("В таблице нет текущей записи: изменять нечего"));
    if (col < 0 || col >= columnCount())
        throw DbError(QStringLiteral("В таблице нет такого столбца"));
    const ColumnInfo &info = columns()[std::size_t(col)];
    if (info.readOnly)
        throw DbError(QStringLiteral("Поле «%1» заполняет база данных; его нельзя изменить").arg(info.name));
    // NULL is never "unchanged", so empty text entered into a NULL field is a change. Once a row
    // is being edited, equal text still goes through and flags its field.
    const bool unchanged = !isNull(current_, col) && this->text(current_, col) == text;
    if (unchanged && state_ == State::Browse)
        return;
    // Checked before edit(), so a throw here leaves the state, buffer and flags as they were.
    RegisterSchema::checkValue(info.name, text, info.maxLength);
    // Fills the buffer and flags that the next lines index; when a change is already open it
    // leaves them alone.
    edit();
    buffer_.texts[std::size_t(col)] = text;
    // Typed text is never NULL, even when it is empty.
    buffer_.nulls[std::size_t(col)] = false;
    typed_[std::size_t(col)] = true;
    emit rowChanged(current_);
}

void RecordView::insertRow(int before)
{
    // A new row stands among every row, at its place.
    finishReading();
    if (!isActive())
        return;
    if (state_ == State::Insert && !isModified())
        dropNewRow();
    else if (state_ != State::Browse)
        post();
    // Clamped only now, as dropping or storing the previous row can alter the count. A value equal
    // to rowCount() puts the row after the last one.
    before = std::clamp(before, 0, rowCount());
    const int n = columnCount();
    // All fields start NULL and unflagged, so the row counts as untouched and can be dropped
    // without asking the engine.
    buffer_.texts.assign(std::size_t(n), QString());
    buffer_.nulls.assign(std::size_t(n), true);
    typed_.assign(std::size_t(n), false);
    emit aboutToInsertRow(before);
    current_ = before;
    // The snapshot does not get the row until post(); until then it lives in the buffer. Listeners
    // hear of the row first and of the state after it.
    state_ = State::Insert;
    emit rowInserted(before);
    emit stateChanged();
    emit currentRowChanged(current_);
}

void RecordView::appendRow()
{
    // insertRow() will drop an untouched new row first, so it is left out of the count: of 5 rows
    // with one such, 4 is passed, the end of the 4 that remain.
    insertRow(rowCount() - (state_ == State::Insert && !isModified() ? 1 : 0));
}

// Call only in Insert. The snapshot never held the row, so only the buffer is emptied.
// currentRowChanged is left to the callers.
void RecordView::dropNewRow()
{
    const int row = current_;
    emit aboutToRemoveRow(row);
    state_ = State::Browse;
    buffer_ = {};
    typed_.clear();
    // Dropping the only row gives min(0, -1) = -1: no current row.
    current_ = std::min(row, rowCount() - 1);
    emit rowRemoved(row);
    emit stateChanged();
}

// The buffer, flags and state are cleared only after the engine has taken the change, so a throw
// from the writer leaves the row open to be corrected or cancelled.
void RecordView::post()
{
    if (state_ == State::Browse || state_ == State::Inactive)
        return;
    // Stored through the engine, into rows that are every pupil's.
    finishReading();
    if (state_ == State::Browse || state_ == State::Inactive)
        return;
    if (state_ == State::Insert && !isModified()) {
        dropNewRow();
        emit currentRowChanged(current_);
        return;
    }
    RowWriter writer(connection_->engine());
    const std::vector<ColumnInfo> &cols = columns();
    std::vector<RowWriter::Change> changes;
    if (state_ == State::Edit) {
        const std::size_t srow = std::size_t(current_);
        for (int c = 0; c < columnCount(); ++c) {
            const std::size_t i = std::size_t(c);
            if (!typed_[i])
                continue;
            const bool oldNull = snap_->isNull(srow, c);
            const QString oldText = snap_->text(srow, c);
            // A field typed over and then typed back is flagged but equal to the stored one, and
            // is not sent.
            if (oldNull == buffer_.nulls[i] && oldText == buffer_.texts[i])
                continue;
            changes.push_back({cols[i].name, oldNull, oldText, buffer_.nulls[i], buffer_.texts[i]});
        }
        const int numberCol = columnIndex(RegisterSchema::kNumber);
        // The number column is needed only when something differs; otherwise the edit just ends.
        if (!changes.empty()) {
            if (numberCol < 0)
                throw DbError(QStringLiteral("В результате запроса нет столбца «№»: изменить запись нельзя"));
            // The row's identity is taken from the snapshot while it still holds the old values,
            // so this must come before replaceRow().
            writer.update(snap_->text(srow, numberCol).toLongLong(), changes, RowWriter::identityOf(*snap_, srow));
        }
        snap_->replaceRow(srow, buffer_);
    } else {
        for (int c = 0; c < columnCount(); ++c) {
            const std::size_t i = std::size_t(c);
            // Untyped columns are not passed to the insert at all; typed ones have NULL as their
            // old value.
            if (typed_[i])
                changes.push_back({cols[i].name, true, {}, buffer_.nulls[i], buffer_.texts[i]});
        }
        const qint64 number = writer.insert(changes);
        const int numberCol = columnIndex(RegisterSchema::kNumber);
        if (numberCol >= 0) {
            // The number returned by the insert goes into the buffer, so the snapshot's row
            // carries it without being read again.
            buffer_.texts[std::size_t(numberCol)] = QString::number(number);
            buffer_.nulls[std::size_t(numberCol)] = false;
        }
        // No rowInserted here: insertRow() announced the row when it was opened.
        snap_->insertRow(std::size_t(current_), buffer_);
    }
    buffer_ = {};
    typed_.clear();
    setState(State::Browse);
    emit rowChanged(current_);
}

void RecordView::cancel()
{
    if (state_ == State::Edit) {
        buffer_ = {};
        typed_.clear();
        setState(State::Browse);
        emit rowChanged(current_);
    } else if (state_ == State::Insert) {
        dropNewRow();
        // The cursor's index may be the same, but another row, or none, now stands there.
        emit currentRowChanged(current_);
    }
}

void RecordView::deleteCurrent()
{
    finishReading();
    if (!isActive() || current_ < 0)
        return;
    // A new row is not in the engine yet, so deleting it is only cancelling it.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    const int numberCol = columnIndex(RegisterSchema::kNumber);
    if (numberCol < 0)
        throw DbError(QStringLiteral("В результате запроса нет столбца «№»: удалить запись нельзя"));
    const std::size_t srow = std::size_t(current_);
    // The engine goes first: if it throws, the view still shows the row, with any unstored change.
    const std::unique_ptr<Snapshot> stored =
        RowWriter(connection_->engine())
            .remove(snap_->text(srow, numberCol).toLongLong(), RowWriter::identityOf(*snap_, srow));
    const int row = current_;
    // The row's unstored change goes with it, before anybody hears of the
    // removal: a control that moves the cursor meanwhile must find nothing
    // left to store into a row that is gone.
    if (state_ == State::Edit) {
        buffer_ = {};
        typed_.clear();
        state_ = State::Browse;
    }
    emit aboutToRemoveRow(row);
    snap_->removeRow(srow);
    // Deleting the last of 3 rows gives min(2, 1) = 1; deleting the only row gives -1.
    current_ = std::min(row, rowCount() - 1);
    emit rowRemoved(row);
    emit stateChanged();
    emit currentRowChanged(current_);
    // Sent last, when the view has already let the row go and settled its cursor, and only if
    // exactly one row came back from the removal.
    if (stored->rowCount() == 1)
        emit pupilDeleted(*stored);
}

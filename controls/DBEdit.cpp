/*
 * Carries text both ways between a line edit and the current row through a FieldLink. The link
 * calls refresh, which loads the limit, the text and the read-only state from the row. In the
 * other direction, keyPressEvent predicts whether a key will change the text and starts the row's
 * change before QLineEdit applies it; the text itself follows at focus out, if modified. Both
 * steps set ownChange_, which makes refresh return at once while they run.
 */
#include "controls/DBEdit.h"
#include "controls/CharacterLimit.h"
#include "controls/Dispatch.h"
#include "controls/FieldLink.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <limits>

DBEdit::DBEdit(QWidget *parent)
    : QLineEdit(parent), link_(new FieldLink([this] { refresh(); }, this)), limit_(new CharacterLimit(this))
{
    // The column's size is counted in characters by the validator; QLineEdit's
    // own limit, in UTF-16 units, would cut a text in the middle.
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(limit_);
    // Pasting, cutting or undoing from the context menu, or dropping text:
    // the row learns of the change as soon as it is made.
    connect(this, &QLineEdit::textEdited, this, [this] { startChange(); });
}

void DBEdit::setDataSource(DataSource *source)
{
    link_->setDataSource(source);
}

QString DBEdit::dataField() const
{
    return link_->field();
}

void DBEdit::setDataField(const QString &field)
{
    link_->setField(field);
}

void DBEdit::refresh()
{
    if (ownChange_)
        return;
    limit_->setLimit(link_->maxLength());
    setText(link_->text());
    setReadOnly(!link_->canModify());
}

bool DBEdit::startChange()
{
    const QScopedValueRollback<bool> own(ownChange_, true);
    return link_->edit();
}

// A deletion with nothing to delete must not start a change of the row: without a selection,
// Backspace at cursor 0 gives false, at cursor 1 true.
bool DBEdit::deletesText(const QKeyEvent &e) const
{
    const bool forward = e.matches(QKeySequence::Delete) || e.matches(QKeySequence::DeleteEndOfWord) ||
                         e.matches(QKeySequence::DeleteEndOfLine);
    const bool backward = e.key() == Qt::Key_Backspace || e.matches(QKeySequence::DeleteStartOfWord);
    if (e.matches(QKeySequence::DeleteCompleteLine))
        return !text().isEmpty();
    if (forward)
        return hasSelectedText() || cursorPosition() < text().size();
    if (backward)
        return hasSelectedText() || cursorPosition() > 0;
    return false;
}

bool DBEdit::takes(const QString &text) const
{
    // Works on a copy, since a full field can still take text over a selection: limit 10, ten
    // characters, three selected, one typed gives 8, which fits.
    QString after = this->text();
    if (hasSelectedText())
        after.replace(selectionStart(), selectedText().size(), text);
    else
        after.insert(cursorPosition(), text);
    return limit_->fits(after);
}

bool DBEdit::changesText(const QKeyEvent &e) const
{
    if (e.matches(QKeySequence::Undo))
        return isUndoAvailable();
    if (e.matches(QKeySequence::Redo))
        return isRedoAvailable();
    if (e.matches(QKeySequence::Cut))
        return hasSelectedText();
    if (e.matches(QKeySequence::Paste)) {
        const QString pasted = QGuiApplication::clipboard()->text();
        return (hasSelectedText() || !pasted.isEmpty()) && takes(pasted);
    }
    if (deletesText(e))
        return true;
    const bool typesCharacter = !e.text().isEmpty() && e.text().at(0).isPrint() &&
                                !(e.modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    return typesCharacter && takes(e.text());
}

void DBEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        revert();
        return;
    }
    // A key predicted to change nothing goes on to QLineEdit without touching the row; a key whose
    // change could not be started is swallowed, so the text stays as it was.
    if (!isReadOnly() && changesText(*event) && !startChange()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::revert()
{
    // setText also clears the modified flag, so leaving the field after Escape gives nothing to
    // the row.
    setText(link_->text());
    selectAll();
}

void DBEdit::giveTextToRow()
{
    {
        const QScopedValueRollback<bool> own(ownChange_, true);
        link_->setText(text());
    }
    // Reached only if the link's setText did not throw; otherwise the text stays modified and the
    // next leaving tries again.
    setModified(false);
}

void DBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Another window (a box, a menu) taking the focus is no leaving.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (!isModified())
        return;
    if (!Dispatch::run([this] { giveTextToRow(); })) {
        setFocus(Qt::OtherFocusReason);
        selectAll();
    }
}

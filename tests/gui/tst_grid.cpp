// Browsing and editing the register in the grid, as a user does it with the
// keyboard and the mouse, checked against the file itself.

#include "data/view/Connection.h"
#include "data/view/DataSource.h"
#include "data/view/RecordView.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "support/GuiTestMain.h"
#include "support/OtherProgram.h"
#include "support/WindowTest.h"

#include <sqlite3.h>

#include <QClipboard>
#include <QScrollBar>
#include <QTabBar>
#include <optional>

namespace {

// Another program holding the register file for writing, longer than the
// window waits for it (a tenth of a second here), until released.
class FileHeldElsewhere {
public:
    // Qt Test's check macros return from the function they stand in, so a failure here ends the
    // constructor but not the test using it. The failure is still recorded against that test.
    FileHeldElsewhere(TForm1 &form, const WorkDir &wd) : other_(wd.registerPath())
    {
        // A connection with a different engine gives null here, which the check below reports
        // before the handle is used.
        auto *engine = dynamic_cast<SqliteEngine *>(&form.ADOConnection1->engine());
        QVERIFY(engine);
        // The wait is set in milliseconds on the window's own connection, not on the other
        // program's. It stays short after release(), so a later store in the same test also waits
        // at most this long for a lock.
        sqlite3_busy_timeout(engine->handle(), 100);
        // An exclusive transaction takes its lock at once. A plain begin would take none until its
        // first statement, and the window's store would then go through.
        QVERIFY2(other_.exec(QStringLiteral("begin exclusive")), qPrintable(other_.error()));
    }
    // Nothing was written in the transaction, so rolling it back leaves the file as it was. The
    // tests call this before they read the file through stored(), because an exclusive lock can
    // keep readers out as well. A second call would fail, as there is no transaction left to roll
    // back.
    void release() { QVERIFY2(other_.exec(QStringLiteral("rollback")), qPrintable(other_.error())); }

private:
    // The open transaction of this connection is the lock itself, so it has to live as long as the
    // file is to be held.
    OtherProgram other_;
};

// The ways a user sets off a move of the cell cursor to another row.
enum class Leaving {
    Down,
    Up,
    PageDown,
    CtrlHome,
    CtrlEnd,
    // leave() clicks two rows below the given one, so that row has to exist and be in view.
    ClickOnOtherRow,
    ScrollBarDragged,
    WheelTurned,
    TabPastLastColumn,
    BacktabBeforeFirstColumn,
    // The same key as Down, kept apart because from the last row it appends a new row instead of
    // moving to an existing one.
    DownOnLastRow,
    TabPastLastColumnOfLastRow,
    // A new row started before the current one also takes the cursor off the current row, so its
    // change has to be stored first.
    Insert,
};

// Why the row cannot be left: the typed text is refused by its column when
// the editor gives it to the row, or the row's change is refused by the
// register when it is stored.
enum class Refusal { Value, Store };

// Null when the focus is not in a line edit. A focused line edit outside the grid would be
// returned too, so the tests use this where the cell editor is expected to have the focus.
QLineEdit *openEditor()
{
    return qobject_cast<QLineEdit *>(QApplication::focusWidget());
}

} // namespace

// The data tables carry both enums from addColumn() to QFETCH() as registered types. The macro has
// to stand at global scope, so it follows the unnamed namespace.
Q_DECLARE_METATYPE(Leaving)
Q_DECLARE_METATYPE(Refusal)

class GridTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test function, and again for each row of
    // its data table, so rows do not share a set-up.
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void startup_firstRowCurrentWithArrow();
    void typedSurname_storedOnDown();
    void typedSurname_notStoredByEnterOrLeavingGrid();
    void escape_revertsEditorThenDiscardsRow();
    void unstoredChange_discardedWhenViewCloses();
    // A slot ending in _data fills the table for the slot of the same name without the ending. Qt
    // Test pairs them by name, so both have to be renamed together.
    void refusedValue_rowKeepsEarlierValue_data();
    void refusedValue_rowKeepsEarlierValue();
    void refusedStore_keepsCursorAndChange();
    void refusedLeaving_keepsCursorAndTypedText_data();
    void refusedLeaving_keepsCursorAndTypedText();
    void refusedText_focusStaysInEditor_data();
    void refusedText_focusStaysInEditor();
    void cellText_neverCut_data();
    void cellText_neverCut();
    void deleteNotDone_editorKeepsTypedText_data();
    void deleteNotDone_editorKeepsTypedText();
    void conflictingChange_refusedAndNothingOverwritten_data();
    void conflictingChange_refusedAndNothingOverwritten();
    void differentColumnChangedElsewhere_stored();
    void confirmDelete_data();
    void confirmDelete();
    void changedRowDeleted_nothingElseStored();
    void refusedDelete_rowStays();
    void repeatedDownAtEnd_makesOneNewRow();
    void newRow_storedWithAssignedNumber();
    void insertKey_startsRowBeforeCurrent();
    void untouchedNewRow_droppedWhenFocusLeaves();
    void emptyRegister_typingStartsNewRow();
    void tab_skipsNumberAndWrapsRows();
    void ctrlHomeEnd_changeRowKeepColumn_data();
    void ctrlHomeEnd_changeRowKeepColumn();
    void numberColumn_typingDoesNothing_data();
    void numberColumn_typingDoesNothing();
    void appendedRow_scrolledFullyIntoView_data();
    void appendedRow_scrolledFullyIntoView();
    void closedView_nothingTypedInsertedOrDeleted();
    void titleClick_doesNotSort();
    void scrolling_movesCurrentRowAlong();
    void currentCell_highlightedOnlyWithFocus();

private:
    // The helpers stand outside the private slots, because Qt Test would run a private slot
    // without parameters as a test.
    void start(int pupils);
    // Makes a cell current with a click, scrolling it into view first.
    void goToCell(int row, const QString &field);
    void leave(Leaving way, int row);
    // Opens the current cell's editor and pastes text over what it holds.
    void pasteIntoCell(int row, const QString &field, const QString &text);
    bool rowFullyShown(int row) const;
};

// The made-up pupils are numbered from 1 in row order, which the tests rely on: row 0 in the grid
// is № 1 in the file. The focus goes to the grid so that keys reach it without a click.
void GridTest::start(int pupils)
{
    openWindowWithMadeUp(pupils);
    window_->focusGrid();
}

// A failed check here returns from this helper only, and the calling test goes on to its next line
// with the failure recorded.
void GridTest::goToCell(int row, const QString &field)
{
    DBGrid *grid = window_->grid();
    // The click needs a point inside the visible part of the grid, so a far row, such as the last
    // of 200, has to be scrolled to first.
    grid->scrollTo(grid->model()->index(row, window_->columnOf(field)));
    window_->clickCell(row, field);
    QCOMPARE(window_->currentRow(), row);
    QCOMPARE(window_->currentField(), field);
}

// Only sends the input and checks nothing, so the same call serves for a move that is refused and
// for one that goes through. The caller has to put the cursor where the way needs it, for example
// in the last column for TabPastLastColumn. The row is used by the click and the wheel alone.
void GridTest::leave(Leaving way, int row)
{
    DBGrid *grid = window_->grid();
    switch (way) {
    case Leaving::Down:
    case Leaving::DownOnLastRow:
        window_->key(Qt::Key_Down);
        break;
    case Leaving::Up:
        window_->key(Qt::Key_Up);
        break;
    case Leaving::PageDown:
        window_->key(Qt::Key_PageDown);
        break;
    case Leaving::CtrlHome:
        window_->key(Qt::Key_Home, Qt::ControlModifier);
        break;
    case Leaving::CtrlEnd:
        window_->key(Qt::Key_End, Qt::ControlModifier);
        break;
    case Leaving::ClickOnOtherRow:
        window_->clickRow(row + 2);
        break;
    case Leaving::ScrollBarDragged:
        // Setting the value moves the view as dragging the slider does, without depending on the
        // slider's size. If the bar already stands at its maximum, nothing changes and no move is
        // set off.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        break;
    case Leaving::WheelTurned: {
        // The wheel is turned over the row being edited, but over another column than those the
        // refused moves are tried from.
        const QPointF at = window_->cellCentre(row, window_->columnOf("Имя"));
        // One notch of a wheel is 120 units, and negative is towards the user. Ten notches down
        // make -1200, meant to carry the view well past a row near the top.
        QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * 10), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent() delivers the event before it returns, so the result can be checked straight
        // after leave(), as with the keys.
        QApplication::sendEvent(grid->viewport(), &wheel);
        break;
    }
    case Leaving::TabPastLastColumn:
    case Leaving::TabPastLastColumnOfLastRow:
        window_->key(Qt::Key_Tab);
        break;
    case Leaving::BacktabBeforeFirstColumn:
        window_->key(Qt::Key_Backtab);
        break;
    case Leaving::Insert:
        window_->key(Qt::Key_Insert);
        break;
    }
}

// Goes through the clipboard so that a long text arrives in one piece, as a user would paste it.
// The editor is left open and the text is not yet given to the row.
void GridTest::pasteIntoCell(int row, const QString &field, const QString &text)
{
    goToCell(row, field);
    // F2 opens the editor on the present value. Ctrl+A then selects that value, so the paste
    // replaces it instead of being added to it.
    window_->key(Qt::Key_F2);
    QVERIFY(window_->editing());
    QGuiApplication::clipboard()->setText(text);
    window_->key(Qt::Key_A, Qt::ControlModifier);
    window_->key(Qt::Key_V, Qt::ControlModifier);
}

// The position is measured from the top of the viewport and is negative for a row partly scrolled
// off above. With a viewport 100 high and rows of 20, a row at 80 is fully shown (80 + 20 <= 100)
// and one at 81 is not.
bool GridTest::rowFullyShown(int row) const
{
    const DBGrid *grid = window_->grid();
    const int top = grid->rowViewportPosition(row);
    return top >= 0 && top + grid->rowHeight(row) <= grid->viewport()->height();
}

void GridTest::startup_firstRowCurrentWithArrow()
{
    start(3);
    QCOMPARE(window_->currentRow(), 0);
    QCOMPARE(window_->mark(0), IndicatorHeader::Mark::Arrow);
    QCOMPARE(window_->mark(1), IndicatorHeader::Mark::None);
    QCOMPARE(window_->cell(0, "№"), QStringLiteral("1"));
    const auto align = window_->grid()->model()->data(window_->grid()->model()->index(0, 0), Qt::TextAlignmentRole);
    // Only the horizontal flag is tested, so the vertical alignment combined with it is left free.
    QVERIFY(align.value<Qt::Alignment>() & Qt::AlignRight);
}

void GridTest::typedSurname_storedOnDown()
{
    start(3);
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Д'Артаньян"));
    QVERIFY(window_->editing());
    QCOMPARE(window_->mark(0), IndicatorHeader::Mark::Editing);
    // The text is still only in the editor, so the file must not have it yet. stored() looks a
    // pupil up by №, while the window counts rows from 0: № 1 here is row 0.
    QVERIFY(stored().value(1, "Фамилия") != QStringLiteral("Д'Артаньян"));
    window_->key(Qt::Key_Down);
    QCOMPARE(window_->currentRow(), 1);
    QCOMPARE(stored().value(1, "Фамилия"), QStringLiteral("Д'Артаньян"));
    QCOMPARE(window_->cell(0, "Фамилия"), QStringLiteral("Д'Артаньян"));
    // The arrow on the next row shows that no change is left pending after the store.
    QCOMPARE(window_->mark(1), IndicatorHeader::Mark::Arrow);
    QVERIFY(boxes_->boxes().isEmpty());
}

void GridTest::typedSurname_notStoredByEnterOrLeavingGrid()
{
    start(3);
    const QString before = stored().value(1, "Фамилия");
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Новая"));
    window_->key(Qt::Key_Return);
    // Return closes the editor and gives the text to the row, but the row itself is stored only
    // when the cursor leaves it for another row.
    QVERIFY(!window_->editing());
    QCOMPARE(window_->cell(0, "Фамилия"), QStringLiteral("Новая"));
    form_->Edit1->setFocus(Qt::TabFocusReason);
    form_->PageControl1->setCurrentWidget(form_->TabSheet1);
    QCOMPARE(stored().value(1, "Фамилия"), before);
    // The pending change survives the loss of focus: the row still counts as being edited although
    // the user is elsewhere in the window.
    QCOMPARE(window_->mark(0), IndicatorHeader::Mark::Editing);
}

void GridTest::escape_revertsEditorThenDiscardsRow()
{
    start(3);
    const QString before = window_->cell(0, "Имя");
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Иной"));
    window_->key(Qt::Key_Tab); // the surname goes into the row
    QCOMPARE(window_->currentField(), QStringLiteral("Имя"));
    window_->type(QStringLiteral("Пётр"));
    window_->key(Qt::Key_Escape); // the editor returns to the row's value
    // The first Escape undoes only the text of the open editor. The editor stays open, and the
    // surname given to the row earlier is untouched.
    QVERIFY(window_->editing());
    QCOMPARE(qobject_cast<QLineEdit *>(window_->focus())->text(), before);
    QCOMPARE(window_->cell(0, "Фамилия"), QStringLiteral("Иной"));
    window_->key(Qt::Key_Escape); // then the row's change is discarded
    QCOMPARE(window_->cell(0, "Фамилия"), stored().value(1, "Фамилия"));
    QCOMPARE(window_->mark(0), IndicatorHeader::Mark::Arrow);
    // Moving on would store a change still pending, so this shows that the second Escape really
    // dropped it and did not just repaint the cell.
    window_->key(Qt::Key_Down);
    QVERIFY(stored().value(1, "Фамилия") != QStringLiteral("Иной"));
}

void GridTest::unstoredChange_discardedWhenViewCloses()
{
    start(3);
    // The hash covers the whole file, so it shows a write to any row or column, not only to the
    // cell typed into.
    const QByteArray before = wd_->fileHash();
    window_->clickCell(1, "Город");
    window_->type(QStringLiteral("Тула"));
    // Return gives the town to the row, so what closing the view has to discard is a row change
    // and not just text in an editor.
    window_->key(Qt::Key_Return);
    // What every page does first: the view closes, then opens again.
    form_->ADOQuery1->clearSql();
    form_->ADOQuery1->addSqlLine(QStringLiteral("select * from BD"));
    form_->ADOQuery1->open();
    QCOMPARE(wd_->fileHash(), before);
    QVERIFY(window_->cell(1, "Город") != QStringLiteral("Тула"));
}

void GridTest::refusedValue_rowKeepsEarlierValue_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // This text has the form of a date but names a day that does not exist, so a check of the form
    // alone would let it through.
    QTest::newRow("no such day") << "Дата рождения" << "31.02.2010" << "«Дата рождения» не является датой";
    QTest::newRow("not a date") << "Дата рождения" << "вчера" << "«Дата рождения» не является датой";
}

void GridTest::refusedValue_rowKeepsEarlierValue()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    start(2);
    const QString before = window_->cell(0, field);
    window_->clickCell(0, field);
    window_->type(typed);
    window_->key(Qt::Key_Return);
    // One box, and not a second one from the editor closing or the focus moving while the message
    // is shown.
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY2(boxes_->texts().first().contains(message), qPrintable(boxes_->texts().first()));
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::Critical);
    QCOMPARE(window_->cell(0, field), before);
    // The editor keeps what was typed; Escape brings back the row's value.
    QVERIFY(window_->editing());
    QCOMPARE(openEditor()->text(), typed);
    window_->key(Qt::Key_Escape);
    QCOMPARE(openEditor()->text(), before);
    // With the earlier value back in the editor, the same row can be left. The count of boxes
    // stays at 1, so the refused text was not tried again.
    window_->key(Qt::Key_Down);
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(window_->currentRow(), 1);
    QCOMPARE(stored().value(1, field), before);
}

void GridTest::refusedStore_keepsCursorAndChange()
{
    start(3);
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Сидоров"));
    // Another program takes the file for writing longer than we wait.
    FileHeldElsewhere other(*form_, *wd_);
    // The lock is taken after the typing and before this key, so it is the store that meets it.
    // The window waits a tenth of a second, gives up and shows the message.
    window_->key(Qt::Key_Down);
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY2(boxes_->texts().first().contains(QStringLiteral("занят")), qPrintable(boxes_->texts().first()));
    QCOMPARE(window_->currentRow(), 0);
    // The surname was accepted by its column and is now the row's value. Only the store failed, so
    // the change is kept for another try.
    QCOMPARE(window_->cell(0, "Фамилия"), QStringLiteral("Сидоров"));
    QCOMPARE(window_->mark(0), IndicatorHeader::Mark::Editing);
    other.release();
    // The same key tries the store again, and nothing has to be typed a second time.
    window_->key(Qt::Key_Down);
    QCOMPARE(window_->currentRow(), 1);
    QCOMPARE(stored().value(1, "Фамилия"), QStringLiteral("Сидоров"));
}

// Each way is tried with both refusals, so the 13 ways make 26 rows. Row 1 leaves a row above it
// for Up and Ctrl+Home. The last row is given as -1, because the number of rows is known only once
// the window is open.
void GridTest::refusedLeaving_keepsCursorAndTypedText_data()
{
    QTest::addColumn<Leaving>("way");
    QTest::addColumn<int>("row"); // -1: the last
    QTest::addColumn<QString>("field");
    QTest::addColumn<Refusal>("refusal");
    struct Way {
        const char *name;
        Leaving way;
        int row;
        const char *field;
    };
    // The field decides whether the key leaves the row at all: Tab has to start in the last column
    // and Shift+Tab in the first one that can be edited. The other ways use the date column.
    const Way ways[] = {
        {"Down", Leaving::Down, 1, "Дата рождения"},
        {"Up", Leaving::Up, 1, "Дата рождения"},
        {"Page Down", Leaving::PageDown, 1, "Дата рождения"},
        {"Ctrl+Home", Leaving::CtrlHome, 1, "Дата рождения"},
        {"Ctrl+End", Leaving::CtrlEnd, 1, "Дата рождения"},
        {"click on another row", Leaving::ClickOnOtherRow, 1, "Дата рождения"},
        {"scroll bar dragged", Leaving::ScrollBarDragged, 1, "Дата рождения"},
        {"wheel turned", Leaving::WheelTurned, 1, "Дата рождения"},
        {"Tab past the last column", Leaving::TabPastLastColumn, 1, "Домашний телефон"},
        {"Shift+Tab before the first column", Leaving::BacktabBeforeFirstColumn, 1, "Фамилия"},
        {"Down on the last row", Leaving::DownOnLastRow, -1, "Дата рождения"},
        {"Tab past the last column of the last row", Leaving::TabPastLastColumnOfLastRow, -1, "Домашний телефон"},
        {"Insert", Leaving::Insert, 1, "Дата рождения"},
    };
    // The kind of refusal is part of the name, so the two rows made from one way can be told apart
    // and run singly.
    for (const Way &w : ways) {
        QTest::addRow("%s, value refused", w.name) << w.way << w.row << QString::fromUtf8(w.field) << Refusal::Value;
        QTest::addRow("%s, store refused", w.name) << w.way << w.row << QString::fromUtf8(w.field) << Refusal::Store;
    }
}

void GridTest::refusedLeaving_keepsCursorAndTypedText()
{
    QFETCH(Leaving, way);
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(Refusal, refusal);
    // The column decides what counts as a refused value: a day that does not exist for a date, a
    // text one character too long for the others.
    const bool isDate = field == QStringLiteral("Дата рождения");
    const QString good = isDate ? QStringLiteral("28.02.2011") : QStringLiteral("Верное");
    // 51 letters are one more than the 50 that the last column and the surname take.
    const QString bad = isDate ? QStringLiteral("31.02.2011") : QString(51, u'ю');
    // For a refused store the text itself has to be good. Otherwise the column would refuse it
    // first and the register would never be asked.
    const QString typed = refusal == Refusal::Value ? bad : good;
    const QString message = refusal == Refusal::Store ? QStringLiteral("занят")
                            : isDate                  ? QStringLiteral("не является датой")
                                                      : QStringLiteral("длиннее 50 символов");

    // Enough rows for Page Down, the scroll bar and the wheel to have somewhere to go from row 1.
    start(40);
    const int rows = window_->rows();
    if (row < 0)
        row = rows - 1;
    goToCell(row, field);
    // The pupil is followed by number from here on, because a row started with Insert pushes this
    // pupil one row down.
    const int number = window_->cell(row, "№").toInt();
    const QString before = window_->cell(row, field);
    window_->type(typed);
    // Left empty for a refused value. For a refused store it is filled only after the typing, so
    // that the lock meets the move and nothing before it.
    std::optional<FileHeldElsewhere> other;
    if (refusal == Refusal::Store)
        other.emplace(*form_, *wd_);
    leave(way, row);

    // One attempt gives one message, even for a way that could try to leave the row several times,
    // such as the wheel.
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY2(boxes_->texts().first().contains(message), qPrintable(boxes_->texts().first()));
    QCOMPARE(window_->rows(), rows);
    QCOMPARE(window_->currentRow(), row);
    QCOMPARE(window_->currentField(), field);
    // The grid's cursor and the view's own current row are kept separately and have to agree. If
    // they differed, the next change would go to another pupil than the one shown.
    QCOMPARE(form_->ADOQuery1->currentRow(), row);
    QCOMPARE(window_->mark(row), IndicatorHeader::Mark::Editing);
    // Scrolling moves the view before the row is refused, so the row has to be brought back into
    // sight. The scroll bar has to come off its maximum too, or setting it there again below would
    // set off no move.
    QVERIFY(rowFullyShown(row));
    if (other)
        other->release();
    // Read after the lock is released, so that the check itself is not kept waiting by it.
    QCOMPARE(stored().value(number, field), before);
    if (refusal == Refusal::Value) {
        // The editor stays open with what was typed, for the user to
        // correct it or press Escape.
        QVERIFY(window_->editing());
        QVERIFY(openEditor());
        QCOMPARE(openEditor()->text(), bad);
        QCOMPARE(window_->cell(row, field), before);
        // Selecting everything first makes the good text replace the bad one instead of being
        // added to it.
        window_->key(Qt::Key_A, Qt::ControlModifier);
        window_->type(good);
    } else {
        // With a refused store the text has already gone into the row, so there is nothing to type
        // again.
        QCOMPARE(window_->cell(row, field), good);
    }

    // Corrected, the same move goes through and stores the row.
    leave(way, row);
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(stored().value(number, field), good);
    // Insert and the two ways off the last row add a row, making 41 from 40. The other ways only
    // move the cursor.
    const bool newRow = window_->rows() == rows + 1;
    // After Insert the new row takes the index of the old one, so the current row stays the same
    // number. Only the added row then shows that the move went through.
    QVERIFY(window_->currentRow() != row || newRow);
    QCOMPARE(form_->ADOQuery1->currentRow(), window_->currentRow());
    QCOMPARE(window_->mark(window_->currentRow()),
             newRow ? IndicatorHeader::Mark::Inserting : IndicatorHeader::Mark::Arrow);
}

void GridTest::refusedText_focusStaysInEditor_data()
{
    QTest::addColumn<bool>("onTab"); // a click on another page's tab, or into a field of the page
    QTest::newRow("a click on another page's tab") << true;
    QTest::newRow("a click into a field of the page") << false;
}

void GridTest::refusedText_focusStaysInEditor()
{
    QFETCH(bool, onTab);
    // start() is not used, because the page has to be chosen before the grid is given the focus.
    openWindowWithMadeUp(3);
    window_->choosePage(form_->TabSheet1);
    window_->focusGrid();
    const QString before = window_->cell(0, "Дата рождения");
    window_->clickCell(0, "Дата рождения");
    window_->type(QStringLiteral("31.02.2011"));
    // The pointer is kept so that the check below can tell that this very editor still has the
    // focus, and not a new one opened in its place.
    QLineEdit *editor = openEditor();
    QVERIFY(editor);
    if (onTab) {
        QTabBar *tabs = form_->PageControl1->tabBar();
        // The click goes to the middle of the tab of another page, as a user would aim it, so the
        // page change itself is what the refusal has to stop.
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                          tabs->tabRect(form_->PageControl1->indexOf(form_->TabSheet4)).center());
    } else {
        QTest::mouseClick(form_->Edit2, Qt::LeftButton);
    }
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY2(boxes_->texts().first().contains(QStringLiteral("не является датой")), qPrintable(boxes_->texts().first()));
    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet1);
    QCOMPARE(window_->focus(), editor);
    QCOMPARE(editor->text(), QStringLiteral("31.02.2011"));
    QCOMPARE(window_->cell(0, "Дата рождения"), before);
    QCOMPARE(window_->mark(0), IndicatorHeader::Mark::Editing);

    // Corrected, the text goes into the row and the focus goes on.
    window_->key(Qt::Key_A, Qt::ControlModifier);
    window_->type(QStringLiteral("28.02.2011"));
    // Both rows of the table end with the click into the field. It stays on the same page, so the
    // closed editor and the cell can be checked at once.
    QTest::mouseClick(form_->Edit2, Qt::LeftButton);
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(window_->focus(), form_->Edit2);
    QVERIFY(!window_->editing());
    QCOMPARE(window_->cell(0, "Дата рождения"), QStringLiteral("28.02.2011"));
}

void GridTest::cellText_neverCut_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: stored as it is
    // One character to the user, but two UTF-16 units in a QString. A limit counted with
    // QString::size() would therefore take only half as many.
    const QString smile = QStringLiteral("😀");
    // 120 emoji are 240 units, so this fits a limit of 200 characters but not one of 200 units.
    QTest::newRow("120 emoji in 200") << "Адрес" << smile.repeated(120) << "";
    QTest::newRow("200 emoji in 200") << "Адрес" << smile.repeated(200) << "";
    QTest::newRow("200 letters in 200") << "Адрес" << QString(200, u'я') << "";
    QTest::newRow("50 emoji in 50") << "Фамилия" << smile.repeated(50) << "";
    // One character over the limit has to be refused with a message. The text must not be
    // shortened to fit.
    QTest::newRow("201 letters in 200") << "Адрес" << QString(201, u'я')
                                        << "Значение поля «Адрес» длиннее 200 символов";
    QTest::newRow("201 emoji in 200") << "Адрес" << smile.repeated(201) << "Значение поля «Адрес» длиннее 200 символов";
    QTest::newRow("101 emoji in 100") << "Школа" << smile.repeated(101) << "Значение поля «Школа» длиннее 100 символов";
}

void GridTest::cellText_neverCut()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    start(3);
    const QString before = window_->cell(0, field);
    pasteIntoCell(0, field, text);
    // The editor itself must not cut the text on pasting. If it did, the user would lose the end
    // without being told, and the column would find nothing to refuse.
    QCOMPARE(openEditor()->text(), text);
    window_->key(Qt::Key_Down);
    if (message.isEmpty()) {
        // The texts are compared and not their number, so a failure shows which message came up.
        QCOMPARE(boxes_->texts(), QStringList{});
        QCOMPARE(window_->currentRow(), 1);
        QCOMPARE(stored().value(1, field), text);
        return;
    }
    // The full stop is added here because the table gives the message without it. The whole text
    // is compared, so a second box would fail the check as well.
    QCOMPARE(boxes_->texts(), QStringList{message + u'.'});
    QCOMPARE(window_->currentRow(), 0);
    QVERIFY(window_->editing());
    QCOMPARE(openEditor()->text(), text);
    QCOMPARE(stored().value(1, field), before);
}

void GridTest::deleteNotDone_editorKeepsTypedText_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("not confirmed") << false;
    QTest::newRow("refused by the register") << true;
}

// When confirmed, no answer is set for the question and it goes through as agreed, as in
// changedRowDeleted_nothingElseStored. The deletion then meets the lock, which makes two boxes:
// the question and the refusal. When not confirmed there is just the question.
void GridTest::deleteNotDone_editorKeepsTypedText()
{
    QFETCH(bool, confirmed);
    start(3);
    window_->clickCell(1, "Фамилия");
    window_->type(QStringLiteral("Оставлен"));
    std::optional<FileHeldElsewhere> other;
    if (confirmed)
        other.emplace(*form_, *wd_);
    else
        boxes_->answerNext(QStringLiteral("Cancel"));
    // Pressed while the editor is open with text not yet given to the row. The answer or the lock
    // has to be in place before, because the question is asked and answered within this call.
    window_->key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes_->boxes().size(), confirmed ? 2 : 1);
    if (other)
        other->release();
    QCOMPARE(stored().count(), 3);
    QCOMPARE(window_->currentRow(), 1);
    QCOMPARE(window_->mark(1), IndicatorHeader::Mark::Editing);
    QVERIFY(window_->editing());
    QVERIFY(openEditor());
    QCOMPARE(openEditor()->text(), QStringLiteral("Оставлен"));
    // The row can still be left and stored as usual, so the failed deletion has not lost the
    // change or left the row stuck.
    window_->key(Qt::Key_Down);
    QCOMPARE(stored().value(2, "Фамилия"), QStringLiteral("Оставлен"));
    QCOMPARE(boxes_->boxes().size(), confirmed ? 2 : 1);
}

void GridTest::conflictingChange_refusedAndNothingOverwritten_data()
{
    QTest::addColumn<QString>("otherSql");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("left");
    QTest::newRow("changed") << "update BD set Фамилия = 'Другая' where № = 1" << "изменена другой программой" << "Другая";
    QTest::newRow("deleted") << "delete from BD where № = 1" << "удалена другой программой" << "<none>";
}

void GridTest::conflictingChange_refusedAndNothingOverwritten()
{
    QFETCH(QString, otherSql);
    QFETCH(QString, message);
    QFETCH(QString, left);
    start(3);
    // Run after the window has read its rows, so the window still shows the old surname and knows
    // nothing of the change.
    stored().run(otherSql);
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Моя"));
    window_->key(Qt::Key_Down);
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY2(boxes_->texts().first().contains(message), qPrintable(boxes_->texts().first()));
    QCOMPARE(stored().value(1, "Фамилия"), left);
    QCOMPARE(window_->currentRow(), 0);
    // The user's text is kept even though it cannot be stored, so the row still counts as being
    // edited.
    QCOMPARE(window_->mark(0), IndicatorHeader::Mark::Editing);
    // Dropping the change is the way out: the cursor can then leave, and no second message comes
    // up.
    window_->key(Qt::Key_Escape);
    window_->key(Qt::Key_Down);
    QCOMPARE(window_->currentRow(), 1);
    QCOMPARE(boxes_->boxes().size(), 1);
}

void GridTest::differentColumnChangedElsewhere_stored()
{
    start(2);
    // The other program changes a different column from the one typed into below. A store that
    // wrote back the whole row would put the old town over this one.
    stored().run(QStringLiteral("update BD set Город = 'Тула' where № = 1"));
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Своя"));
    window_->key(Qt::Key_Down);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(stored().value(1, "Фамилия"), QStringLiteral("Своя"));
    QCOMPARE(stored().value(1, "Город"), QStringLiteral("Тула"));
}

void GridTest::confirmDelete_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("OK") << "OK" << true;
    QTest::newRow("Cancel") << "Cancel" << false;
    QTest::newRow("Escape") << "Escape" << false;
}

// The position stays at row 1 in all three cases. After a deletion the pupil from row 2 moves up
// into it, which is why that pupil's number is noted beforehand.
void GridTest::confirmDelete()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    start(3);
    window_->clickCell(1, "Имя");
    const QString next = window_->cell(2, "№");
    boxes_->answerNext(answer);
    window_->key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(boxes_->boxes().first().caption, QStringLiteral("Confirm"));
    QCOMPARE(boxes_->boxes().first().text, QStringLiteral("Delete record?"));
    QCOMPARE(stored().count(), deleted ? 2 : 3);
    // One line checks both outcomes: № 2 is missing from the file exactly when the deletion was
    // confirmed.
    QCOMPARE(stored().value(2, "№") == QStringLiteral("<none>"), deleted);
    QCOMPARE(window_->rows(), deleted ? 2 : 3);
    QCOMPARE(window_->currentRow(), 1);
    if (deleted)
        QCOMPARE(window_->cell(1, "№"), next);
}

void GridTest::changedRowDeleted_nothingElseStored()
{
    // A change given to the row, then the row deleted: the change goes with
    // it, and nothing is told but the question.
    start(3);
    window_->clickCell(1, "Фамилия");
    window_->type(QStringLiteral("Другая"));
    // Return makes the change pending in the row. With the editor still open it would be text the
    // row did not yet know of.
    window_->key(Qt::Key_Return);
    QCOMPARE(window_->mark(1), IndicatorHeader::Mark::Editing);
    const QString next = window_->cell(2, "№");
    window_->key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Delete record?")});
    QCOMPARE(stored().count(), 2);
    QCOMPARE(stored().value(2, "№"), QStringLiteral("<none>"));
    QCOMPARE(window_->cell(1, "№"), next);
    QCOMPARE(window_->mark(1), IndicatorHeader::Mark::Arrow);
    // The next pupil now stands at the index where the change was typed. A change kept by index
    // instead of by pupil would end up here.
    QVERIFY(stored().value(next.toInt(), "Фамилия") != QStringLiteral("Другая"));
}

void GridTest::refusedDelete_rowStays()
{
    start(2);
    FileHeldElsewhere other(*form_, *wd_);
    window_->clickCell(0, "Имя");
    window_->key(Qt::Key_Delete, Qt::ControlModifier);
    // The first box is the question and the second the refusal, so the error is looked for at
    // index 1.
    QCOMPARE(boxes_->boxes().size(), 2);
    QCOMPARE(boxes_->boxes().at(1).icon, QMessageBox::Critical);
    QVERIFY2(boxes_->texts().at(1).contains(QStringLiteral("занят")), qPrintable(boxes_->texts().at(1)));
    other.release();
    QCOMPARE(window_->rows(), 2);
    QCOMPARE(window_->cell(0, "№"), QStringLiteral("1"));
    QCOMPARE(stored().count(), 2);
}

void GridTest::repeatedDownAtEnd_makesOneNewRow()
{
    start(3);
    window_->clickCell(0, "Фамилия");
    window_->key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(window_->currentRow(), 2);
    // The first Down appends a row, and the other three find it untouched and do nothing. The grid
    // has 4 rows afterwards, not 7.
    for (int i = 0; i < 4; ++i)
        window_->key(Qt::Key_Down);
    QCOMPARE(window_->rows(), 4);
    QCOMPARE(window_->currentRow(), 3);
    QCOMPARE(window_->mark(3), IndicatorHeader::Mark::Inserting);
    // Leaving the new row without typing drops it, and nothing is written to the file.
    window_->key(Qt::Key_Up);
    QCOMPARE(window_->rows(), 3);
    QCOMPARE(window_->currentRow(), 2);
    QCOMPARE(stored().count(), 3);
}

void GridTest::newRow_storedWithAssignedNumber()
{
    start(2);
    // Deleted behind the window's back, so the grid still shows two rows and the new one goes to
    // index 2. The highest number left in the file is 1, so numbering from the highest would give
    // 2 again.
    stored().run(QStringLiteral("delete from BD where № = 2"));
    window_->clickCell(1, "Фамилия");
    window_->key(Qt::Key_Down);
    window_->type(QStringLiteral("Новиков"));
    window_->key(Qt::Key_Tab);
    window_->type(QStringLiteral("Артём"));
    window_->key(Qt::Key_Up);
    QVERIFY(boxes_->boxes().isEmpty());
    // Numbers are never reused: the removed 2 stays unused.
    QCOMPARE(window_->cell(2, "№"), QStringLiteral("3"));
    QCOMPARE(stored().value(3, "Фамилия"), QStringLiteral("Новиков"));
    QCOMPARE(stored().value(3, "Имя"), QStringLiteral("Артём"));
    // Columns never typed into are stored as null and not as empty text. stored() shows the
    // difference as "<NULL>".
    QCOMPARE(stored().value(3, "Город"), QStringLiteral("<NULL>"));
}

void GridTest::insertKey_startsRowBeforeCurrent()
{
    start(3);
    window_->clickCell(1, "Фамилия");
    // The new row takes index 1 and pushes № 2 to index 2, which the checks below follow.
    window_->key(Qt::Key_Insert);
    QCOMPARE(window_->rows(), 4);
    QCOMPARE(window_->currentRow(), 1);
    QCOMPARE(window_->mark(1), IndicatorHeader::Mark::Inserting);
    QCOMPARE(window_->cell(1, "Фамилия"), QString());
    QCOMPARE(window_->cell(2, "№"), QStringLiteral("2"));
    window_->type(QStringLiteral("Вставлен"));
    window_->key(Qt::Key_Down);
    QCOMPARE(window_->rows(), 4);
    // The row gets its number when it is stored but keeps its place on the screen, so № 4 stands
    // between 1 and 2.
    QCOMPARE(window_->cell(1, "№"), QStringLiteral("4"));
    QCOMPARE(stored().value(4, "Фамилия"), QStringLiteral("Вставлен"));
}

void GridTest::untouchedNewRow_droppedWhenFocusLeaves()
{
    start(2);
    window_->clickCell(1, "Фамилия");
    window_->key(Qt::Key_Down);
    QCOMPARE(window_->rows(), 3);
    form_->PageControl1->setCurrentWidget(form_->TabSheet3);
    form_->Edit1->setFocus(Qt::MouseFocusReason);
    // Polled with QTRY_COMPARE, since the row may be dropped a little after the focus has moved,
    // once events have run.
    QTRY_COMPARE(window_->rows(), 2);
    QCOMPARE(stored().count(), 2);
}

void GridTest::emptyRegister_typingStartsNewRow()
{
    start(0);
    QCOMPARE(window_->rows(), 1); // the empty line
    // The grid shows one line although the view has no row, so row 0 in the grid has no current
    // row behind it until typing starts one.
    QCOMPARE(form_->ADOQuery1->currentRow(), -1);
    QCOMPARE(window_->mark(0), IndicatorHeader::Mark::None);
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Первый"));
    QCOMPARE(window_->mark(0), IndicatorHeader::Mark::Inserting);
    window_->key(Qt::Key_Down); // stores it, then starts the next new row
    QCOMPARE(stored().value(1, "Фамилия"), QStringLiteral("Первый"));
    // The stored pupil and the new row begun by Down. Up then drops the untouched one and leaves a
    // single row.
    QCOMPARE(window_->rows(), 2);
    window_->key(Qt::Key_Up);
    QCOMPARE(window_->rows(), 1);
    QCOMPARE(stored().count(), 1);
}

void GridTest::tab_skipsNumberAndWrapsRows()
{
    start(2);
    window_->clickCell(0, "Домашний телефон");
    window_->key(Qt::Key_Tab);
    QCOMPARE(window_->currentRow(), 1);
    QCOMPARE(window_->currentField(), QStringLiteral("Фамилия"));
    window_->key(Qt::Key_Backtab);
    QCOMPARE(window_->currentRow(), 0);
    QCOMPARE(window_->currentField(), QStringLiteral("Домашний телефон"));
    QStringList visited;
    window_->clickCell(0, "Фамилия");
    for (int i = 0; i < 10; ++i) {
        // Noted before the key is pressed, so the starting column is among those visited.
        visited << window_->currentField();
        window_->key(Qt::Key_Tab);
    }
    QVERIFY(!visited.contains(QStringLiteral("№")));
    QCOMPARE(visited.size(), 10);
    // Tab would normally pass the focus on to the next widget, but here it has to stay within the
    // grid.
    QVERIFY(window_->grid()->hasFocus());
    // Past the last column of the last row a new row is appended.
    window_->clickCell(1, "Домашний телефон");
    window_->key(Qt::Key_Tab);
    QCOMPARE(window_->rows(), 3);
    QCOMPARE(window_->currentRow(), 2);
    QCOMPARE(window_->currentField(), QStringLiteral("Фамилия"));
}

void GridTest::ctrlHomeEnd_changeRowKeepColumn_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("fromEditor");
    QTest::addColumn<int>("target"); // -1: the last row
    QTest::newRow("Ctrl+End") << Qt::Key_End << false << -1;
    QTest::newRow("Ctrl+Home") << Qt::Key_Home << false << 0;
    QTest::newRow("Ctrl+End from the editor") << Qt::Key_End << true << -1;
    QTest::newRow("Ctrl+Home from the editor") << Qt::Key_Home << true << 0;
}

void GridTest::ctrlHomeEnd_changeRowKeepColumn()
{
    QFETCH(Qt::Key, key);
    QFETCH(bool, fromEditor);
    QFETCH(int, target);
    start(5);
    if (target < 0)
        target = window_->rows() - 1;
    // A neighbouring value on the target row, compared later to show that the typing went into the
    // surname and left the rest of the row alone.
    const QString phone = window_->cell(target, "Домашний телефон");
    window_->clickCell(2, "Фамилия");
    if (fromEditor)
        window_->type(QStringLiteral("Правка"));
    window_->key(key, Qt::ControlModifier);
    QCOMPARE(window_->currentRow(), target);
    QCOMPARE(window_->currentField(), QStringLiteral("Фамилия"));
    QCOMPARE(window_->mark(target), IndicatorHeader::Mark::Arrow);
    // In an editor these keys normally move the text cursor. Here they leave the row, which stores
    // it: row 2 is № 3.
    if (fromEditor)
        QCOMPARE(stored().value(3, "Фамилия"), QStringLiteral("Правка"));
    window_->type(QStringLiteral("Иванов"));
    window_->key(Qt::Key_Return);
    QCOMPARE(window_->cell(target, "Фамилия"), QStringLiteral("Иванов"));
    QCOMPARE(window_->cell(target, "Домашний телефон"), phone);
    // Ctrl+End, then Down: the new row is typed into in the same column.
    window_->key(key, Qt::ControlModifier);
    // The key is pressed on the row it leads to, so the cursor stays where it is. For Ctrl+End the
    // next Down appends a sixth row to the five.
    if (key == Qt::Key_End) {
        window_->key(Qt::Key_Down);
        window_->type(QStringLiteral("Петров"));
        window_->key(Qt::Key_Up);
        QCOMPARE(stored().value(6, "Фамилия"), QStringLiteral("Петров"));
        // The phone stays null, so the text went into the surname column and not into the last
        // one.
        QCOMPARE(stored().value(6, "Домашний телефон"), QStringLiteral("<NULL>"));
    }
    QVERIFY(boxes_->boxes().isEmpty());
}

void GridTest::numberColumn_typingDoesNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("another pupil's number") << "2";
    QTest::newRow("the start of other numbers") << "1";
    QTest::newRow("a letter") << "И";
    QTest::newRow("a blank") << " ";
}

void GridTest::numberColumn_typingDoesNothing()
{
    QFETCH(QString, typed);
    // With 30 pupils, "1" and "2" also begin numbers such as 10 and 20. An item view's usual
    // search by typed keys would jump to one of those rows.
    start(30);
    const QString surname = stored().value(1, "Фамилия");
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Правка"));
    // A change is left pending on purpose. If typing in the number column moved the cursor, even
    // briefly, that change would be stored and the check of the file below would show it.
    window_->key(Qt::Key_Return);
    window_->clickCell(0, "№");
    QCOMPARE(window_->currentField(), QStringLiteral("№"));
    window_->type(typed);
    // Backspace is tried as well, since it could clear a cell without typing anything into it.
    window_->key(Qt::Key_Backspace);
    QCOMPARE(window_->currentRow(), 0);
    QCOMPARE(window_->currentField(), QStringLiteral("№"));
    QVERIFY(!window_->editing());
    QCOMPARE(window_->cell(0, "№"), QStringLiteral("1"));
    QCOMPARE(window_->cell(0, "Фамилия"), QStringLiteral("Правка"));
    QCOMPARE(window_->mark(0), IndicatorHeader::Mark::Editing);
    QCOMPARE(stored().value(1, "Фамилия"), surname);
    QVERIFY(boxes_->boxes().isEmpty());
}

void GridTest::appendedRow_scrolledFullyIntoView_data()
{
    QTest::addColumn<bool>("barsComeUp");
    QTest::addColumn<QString>("field");
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Down on the last row of a long grid") << false << "Фамилия" << Qt::Key_Down;
    QTest::newRow("Tab past the last column of the last row of a long grid")
        << false << "Домашний телефон" << Qt::Key_Tab;
    QTest::newRow("Down on the last row, scroll bars coming up") << true << "Фамилия" << Qt::Key_Down;
    QTest::newRow("Tab past the last column of the last row, scroll bars coming up")
        << true << "Домашний телефон" << Qt::Key_Tab;
}

void GridTest::appendedRow_scrolledFullyIntoView()
{
    QFETCH(bool, barsComeUp);
    QFETCH(QString, field);
    QFETCH(Qt::Key, key);
    // 200 rows overflow the grid from the start. With one row no scroll bar is needed, and the
    // window can be fitted before more are added.
    start(barsComeUp ? 1 : 200);
    DBGrid *grid = window_->grid();
    int pupils = window_->rows();
    if (barsComeUp) {
        // The grid as wide as its columns and as tall as its rows: a row
        // appended makes the vertical scroll bar come up, which takes the
        // width the columns need, so the horizontal one comes up too.
        QVERIFY(!grid->verticalScrollBar()->isVisible() && !grid->horizontalScrollBar()->isVisible());
        // The window is narrowed until the columns have one pixel to spare. With a viewport of 900
        // and columns of 800 the spare is 100, so the window loses 99 and the viewport becomes
        // 801.
        const int spare = grid->viewport()->width() - grid->horizontalHeader()->length();
        form_->resize(form_->width() - spare + 1, form_->height());
        QTRY_COMPARE(grid->viewport()->width(), grid->horizontalHeader()->length() + 1);
        // Whole rows only: a viewport 210 high with rows of 20 gives 10, so one more row no longer
        // fits.
        pupils = grid->viewport()->height() / grid->rowHeight(0);
        QVERIFY(pupils > 1);
        QList<RegisterSchema::Pupil> more;
        // Starts at 1 because one pupil is already in the register, so the total comes to exactly
        // the rows that fit.
        for (int i = 1; i < pupils; ++i)
            more << RegisterSchema::Pupil{QStringLiteral("Ученик %1").arg(i), "Иван", "", "", "", "", "", "", ""};
        stored().add(more);
        // The pupils were added to the file directly, so the view has to be opened again to read
        // them.
        form_->ADOQuery1->close();
        form_->ADOQuery1->open();
        QCOMPARE(window_->rows(), pupils);
        QVERIFY(!grid->verticalScrollBar()->isVisible());
    }
    goToCell(pupils - 1, field);
    QVERIFY(rowFullyShown(pupils - 1));
    window_->key(key);
    QCOMPARE(window_->rows(), pupils + 1);
    QCOMPARE(window_->currentRow(), pupils);
    // The same column for both keys: Down keeps the surname it started in, and Tab goes on to the
    // first column that can be edited.
    QCOMPARE(window_->currentField(), QStringLiteral("Фамилия"));
    QCOMPARE(window_->mark(pupils), IndicatorHeader::Mark::Inserting);
    QCOMPARE(window_->mark(pupils - 1), IndicatorHeader::Mark::None);
    // The scroll bars come and go as the window's events run.
    if (barsComeUp)
        QTRY_VERIFY(grid->verticalScrollBar()->isVisible() && grid->horizontalScrollBar()->isVisible());
    // The horizontal bar takes height from the viewport, so a row scrolled into view before it
    // came up could end up behind it. The events are run first so that the check sees the final
    // layout.
    QCoreApplication::processEvents();
    QVERIFY(rowFullyShown(pupils));
    // Typing goes into the new row where it can be seen.
    window_->type(QStringLiteral("Последний"));
    QCoreApplication::processEvents();
    QVERIFY(rowFullyShown(pupils));
    // The text is still in the editor, so the row's own value stays empty until the cursor leaves
    // it.
    QCOMPARE(window_->cell(pupils, "Фамилия"), QString());
    window_->key(Qt::Key_Up);
    QCOMPARE(stored().value(pupils + 1, "Фамилия"), QStringLiteral("Последний"));
}

void GridTest::closedView_nothingTypedInsertedOrDeleted()
{
    start(2);
    form_->ADOQuery1->close();
    // Without an open view the grid still shows one empty line, as for an empty register. A click
    // on it works, but there is no row to change.
    QCOMPARE(window_->rows(), 1);
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("x"));
    QVERIFY(!window_->editing());
    window_->key(Qt::Key_Insert);
    window_->key(Qt::Key_Down);
    window_->key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(window_->rows(), 1);
    // Not even the question about deleting comes up, because there is no record to ask about.
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(stored().count(), 2);
    // Columns can still be resized.
    window_->grid()->horizontalHeader()->resizeSection(1, 200);
    QCOMPARE(window_->grid()->horizontalHeader()->sectionSize(1), 200);
}

void GridTest::titleClick_doesNotSort()
{
    start(3);
    // A surname that sorts last in the alphabet is given to the first pupil, so a sort by surname
    // in rising order would move it away from row 0.
    stored().run(QStringLiteral("update BD set Фамилия = 'Я' where № = 1"));
    form_->ADOQuery1->close();
    form_->ADOQuery1->open();
    // 20 pixels into the second title, to keep clear of the border where a press would begin
    // resizing the column.
    const QPoint title(window_->grid()->horizontalHeader()->sectionViewportPosition(1) + 20, 5);
    // The click is sent to the header's viewport, because that is the widget which receives the
    // mouse in a scrolling view.
    QTest::mouseClick(window_->grid()->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier, title);
    QCOMPARE(window_->cell(0, "Фамилия"), QStringLiteral("Я"));
    QCOMPARE(window_->cell(0, "№"), QStringLiteral("1"));
}

void GridTest::scrolling_movesCurrentRowAlong()
{
    start(200);
    window_->clickCell(0, "Фамилия");
    QScrollBar *bar = window_->grid()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The exact row depends on how many fit in the window, so it is only required to be near the
    // end of the 200.
    QVERIFY(window_->currentRow() > 150);
    const int top = window_->grid()->rowAt(0);
    // A current row above the top visible one would have been left behind by the scrolling.
    QVERIFY(window_->currentRow() >= top);
    QCOMPARE(form_->ADOQuery1->currentRow(), window_->currentRow());
}

void GridTest::currentCell_highlightedOnlyWithFocus()
{
    start(3);
    window_->clickCell(1, "Фамилия");
    // 40 pixels to the right of the centre, meant to hit the background of the cell and not a
    // letter of a short surname.
    const QPoint current = window_->cellCentre(1, window_->columnOf("Фамилия")) + QPoint(40, 0);
    const QPoint other = window_->cellCentre(2, window_->columnOf("Фамилия")) + QPoint(40, 0);
    // Paints the viewport afresh at each call, so it gives the colour as it is now and not as it
    // was when the lambda was made.
    auto colourAt = [&](QPoint p) { return window_->grid()->viewport()->grab().toImage().pixelColor(p); };
    // The background of a cell that is not highlighted. The check of the other cell confirms it,
    // so the current cell differing from it means a highlight.
    const QColor cell(185, 209, 234);
    QVERIFY(colourAt(current) != cell);
    QCOMPARE(colourAt(other), cell);
    form_->PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!window_->grid()->hasFocus());
    // The row is still current, but its cell is now painted like the rest, so the highlight
    // depends on the focus and not on the cursor alone.
    QCOMPARE(colourAt(current), cell);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// makes for it has to be included at the end, after the class.
PUPIL_GUI_TEST_MAIN(GridTest)
#include "tst_grid.moc"

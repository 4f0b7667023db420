// Deleting on the page "Удаление": the pupil of the current row removed by
// its number, and the two bound fields typed into as the grid is.

#include "controls/DBEdit.h"
#include "controls/DBText.h"
#include "data/view/RecordView.h"
#include "support/GuiTestMain.h"
#include "support/WindowTest.h"

#include <QClipboard>

namespace {

// Numbered 1 to 3 in this order. By surname they come as 2, 1, 3, so a pupil's place in the sorted
// view differs from the place in the register.
const QList<RegisterSchema::Pupil> kPupils = {
    {"Волков", "Борис", "", "01.02.2011", "", "", "", "", ""},
    {"Абрамов", "Глеб", "", "", "", "", "", "", ""},
    {"Гусев", "Анна", "", "", "", "", "", "", ""},
};

} // namespace

// DBEdit1 and DBEdit2 show the current row of ADOQuery1 and DBText1 its number. Typed text passes
// through three stages that the tests check one by one: the field, the row once the focus leaves
// the field, and the register once the row is left. Button1 deletes in the register and opens the
// view again without any sort.
class DeletePageTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void currentRowOfSortedView_deletedByNumber();
    void emptyRegister_failsClearlyViewStaysClosed();
    void rowRemovedElsewhere_deletesNothingSilently();
    void typedSurname_notStoredByDelete();

    void firstChangingKey_startsRowChange_data();
    void firstChangingKey_startsRowChange();
    void pasteFromMenu_startsNewRowKeepingText();
    void typedText_givenToRowOnLeaving_storedWhenRowMoves();
    void escape_bringsBackRowValueSelected();
    void field_takesAtMostColumnSize();
    void field_countsCharactersNotUnits_data();
    void field_countsCharactersNotUnits();
    void emptyRegister_typingStartsNewRow();
    void closedView_nothingTyped();
    void refusedText_reportedFocusStaysTextSelected();

private:
    void start(bool withPupils = true);
};

void DeletePageTest::start(bool withPupils)
{
    openWindowWith(withPupils ? kPupils : QList<RegisterSchema::Pupil>{});
    window_->choosePage(form_->TabSheet2);
    // The number is followed by the page but not shown on it; the tests read it to learn which
    // pupil a click would delete.
    QVERIFY(!form_->DBText1->isVisible());
}

void DeletePageTest::currentRowOfSortedView_deletedByNumber()
{
    start();
    window_->choosePage(form_->TabSheet4);
    window_->click(form_->RadioButton4);
    QCOMPARE(window_->shown(), (QStringList{"2", "1", "3"}));
    // The second row of the sorted view is Волков, № 1. In the register's own order the second is
    // № 2, so a delete that went by place would remove Абрамов.
    window_->clickRow(1);
    window_->choosePage(form_->TabSheet2);
    QCOMPARE(form_->DBText1->text(), QStringLiteral("1"));
    QCOMPARE(form_->DBEdit1->text(), QStringLiteral("Волков"));
    QCOMPARE(form_->DBEdit2->text(), QStringLiteral("Борис"));
    // Drops the message of the sort, so that the empty list below speaks of the delete alone.
    boxes_->clear();

    window_->click(form_->Button1);
    QCOMPARE(boxes_->texts(), QStringList{});
    QCOMPARE(stored().rows().keys(), (QList<int>{2, 3}));
    // Rows 2 and 3 would look the same with the sort kept, so the query text is checked as well.
    QCOMPARE(window_->shown(), (QStringList{"2", "3"}));
    QCOMPARE(form_->ADOQuery1->sql(), QStringList{QStringLiteral("select * from BD")});
    // The page already shows the next pupil a click would delete.
    QCOMPARE(form_->DBText1->text(), QStringLiteral("2"));
    QCOMPARE(form_->DBEdit1->text(), QStringLiteral("Абрамов"));
    window_->click(form_->Button1);
    // The second click needed no new choice of row: it took № 2, which became current after the
    // first delete.
    QCOMPARE(stored().rows().keys(), QList<int>{3});
    QCOMPARE(form_->DBEdit2->text(), QStringLiteral("Анна"));
}

void DeletePageTest::emptyRegister_failsClearlyViewStaysClosed()
{
    start(false);
    // With no current row there is no number, which is what the error message is about.
    QCOMPARE(form_->DBText1->text(), QString());
    window_->click(form_->Button1);
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::Critical);
    QVERIFY2(boxes_->texts().first().contains(QStringLiteral("номер")), qPrintable(boxes_->texts().first()));
    QVERIFY(!form_->ADOQuery1->isActive());
    // The failed delete stays as the query's text and the view is not opened again.
    QVERIFY(form_->ADOQuery1->sqlText().startsWith(QStringLiteral("delete from BD")));

    // Closed, the view has no current row either: the same failure.
    window_->click(form_->Button1);
    QCOMPARE(boxes_->boxes().size(), 2);
    QCOMPARE(boxes_->texts().at(1), boxes_->texts().at(0));
    window_->choosePage(form_->TabSheet4);
    window_->click(form_->RadioButton4);
    // The view is not closed for good: choosing a sort opens it again.
    QVERIFY(form_->ADOQuery1->isActive());
}

void DeletePageTest::rowRemovedElsewhere_deletesNothingSilently()
{
    start();
    // Removed over another connection after the view had read it, so the window still shows a
    // pupil who is gone.
    stored().run(QStringLiteral("delete from BD where № = 1"));
    QCOMPARE(form_->DBText1->text(), QStringLiteral("1"));
    window_->click(form_->Button1);
    // A delete that matches no row is no error in SQL; the view opened afterwards simply lacks the
    // pupil.
    QCOMPARE(boxes_->texts(), QStringList{});
    QCOMPARE(window_->shown(), (QStringList{"2", "3"}));
    QCOMPARE(stored().rows().keys(), (QList<int>{2, 3}));
}

void DeletePageTest::typedSurname_notStoredByDelete()
{
    start();
    window_->clickRow(1);
    window_->choosePage(form_->TabSheet2);
    QTest::mouseClick(form_->DBEdit1, Qt::LeftButton);
    QTest::keyClick(form_->DBEdit1, Qt::Key_A, Qt::ControlModifier);
    window_->type(QStringLiteral("Изменено"));
    // The click comes while the typed surname has not been stored. The delete must not store it
    // first, and must still find the pupil, which it does by the number.
    window_->click(form_->Button1);

    QCOMPARE(boxes_->texts(), QStringList{});
    // Абрамов is gone and "Изменено" is nowhere, neither in his row nor in a neighbour's.
    QCOMPARE(stored().surnames(), (QStringList{"Волков", "Гусев"}));
    QCOMPARE(window_->shown(QStringLiteral("Фамилия")), (QStringList{"Волков", "Гусев"}));
}

void DeletePageTest::firstChangingKey_startsRowChange_data()
{
    // The place key puts the caret or the selection where the case needs it, then the key under
    // test is pressed. `text` is what the field shows afterwards, and `changed` tells whether the
    // row has gone over to Edit.
    QTest::addColumn<Qt::Key>("place");
    QTest::addColumn<Qt::KeyboardModifiers>("placeModifiers");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("changed");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    QTest::newRow("character") << Qt::Key_End << none << Qt::Key_X << none << "Волковx" << true;
    QTest::newRow("Backspace") << Qt::Key_End << none << Qt::Key_Backspace << none << "Волко" << true;
    QTest::newRow("Delete") << Qt::Key_Home << none << Qt::Key_Delete << none << "олков" << true;
    QTest::newRow("paste") << Qt::Key_End << none << Qt::Key_V << ctrl << "Волковa" << true;
    QTest::newRow("cut") << Qt::Key_A << ctrl << Qt::Key_X << ctrl << "" << true;
    // From here on the keys alter nothing, because there is no character on that side, nothing is
    // selected or just the caret moves. The row must then stay in Browse, though the same
    // Backspace, Delete and cut start a change above.
    QTest::newRow("Backspace at the start") << Qt::Key_Home << none << Qt::Key_Backspace << none << "Волков" << false;
    QTest::newRow("Delete at the end") << Qt::Key_End << none << Qt::Key_Delete << none << "Волков" << false;
    QTest::newRow("cut with nothing selected") << Qt::Key_End << none << Qt::Key_X << ctrl << "Волков" << false;
    QTest::newRow("caret key") << Qt::Key_End << none << Qt::Key_Left << none << "Волков" << false;
}

void DeletePageTest::firstChangingKey_startsRowChange()
{
    QFETCH(Qt::Key, place);
    QFETCH(Qt::KeyboardModifiers, placeModifiers);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, changed);
    start();
    // The text for the paste case, set for every case so that the clipboard holds nothing from an
    // earlier test.
    QGuiApplication::clipboard()->setText(QStringLiteral("a"));
    QTest::mouseClick(form_->DBEdit1, Qt::LeftButton);
    window_->key(place, placeModifiers);
    // Clicking into the field and moving the caret or selecting does not count as a change.
    QCOMPARE(form_->ADOQuery1->state(), RecordView::State::Browse);

    // The row is changed first; then the key takes effect.
    QString textWhenRowChanged = QStringLiteral("row not changed");
    // Ties the connection to this function. Declared after the text it writes to, it is destroyed
    // first, so a state change during cleanup can no longer reach the captured locals.
    const QObject watching;
    connect(form_->ADOQuery1, &RecordView::stateChanged, &watching,
            [&] { textWhenRowChanged = form_->DBEdit1->text(); });
    window_->key(key, modifiers);
    QCOMPARE(form_->DBEdit1->text(), text);
    QCOMPARE(form_->ADOQuery1->state(), changed ? RecordView::State::Edit : RecordView::State::Browse);
    // The handler saw the old text, so the state changed before the key took effect: for
    // "character" it reads "Волков" while the field ends up with "Волковx". Without a change of
    // state the initial text remains.
    QCOMPARE(textWhenRowChanged, changed ? QStringLiteral("Волков") : QStringLiteral("row not changed"));
    // The row gets the text only when the focus leaves the field.
    QCOMPARE(form_->ADOQuery1->currentText(QStringLiteral("Фамилия")), QStringLiteral("Волков"));
}

void DeletePageTest::pasteFromMenu_startsNewRowKeepingText()
{
    start(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("Новиков"));
    QTest::mouseClick(form_->DBEdit1, Qt::LeftButton);
    // No key event comes with this call, so the change of the row cannot depend on key handling
    // alone.
    form_->DBEdit1->paste(); // what the context menu's "Paste" does
    QCOMPARE(form_->ADOQuery1->state(), RecordView::State::Insert);
    // Starting a row makes the field show that row's empty value; the pasted text has to survive
    // that.
    QCOMPARE(form_->DBEdit1->text(), QStringLiteral("Новиков"));
}

void DeletePageTest::typedText_givenToRowOnLeaving_storedWhenRowMoves()
{
    start();
    QTest::mouseClick(form_->DBEdit1, Qt::LeftButton);
    window_->key(Qt::Key_A, Qt::ControlModifier);
    window_->type(QStringLiteral("Изменено"));
    window_->key(Qt::Key_Tab);

    QCOMPARE(window_->focus(), form_->DBEdit2);
    QCOMPARE(form_->ADOQuery1->currentText(QStringLiteral("Фамилия")), QStringLiteral("Изменено"));
    QCOMPARE(window_->shown(QStringLiteral("Фамилия")).first(), QStringLiteral("Изменено"));
    // The grid already shows the new surname, yet the register still has the old one.
    QCOMPARE(stored().surnames().first(), QStringLiteral("Волков"));

    // Leaving the row is what stores it.
    window_->clickRow(1);
    QCOMPARE(stored().surnames(), (QStringList{"Изменено", "Абрамов", "Гусев"}));
    QCOMPARE(form_->DBEdit1->text(), QStringLiteral("Абрамов"));
    QCOMPARE(boxes_->texts(), QStringList{});
}

void DeletePageTest::escape_bringsBackRowValueSelected()
{
    start();
    // Added to the row's value or put in its place, the text is dropped by Escape, as it has not
    // been given to the row yet.
    window_->typeInto(form_->DBEdit1, QStringLiteral("ский"));
    window_->key(Qt::Key_Escape);
    QCOMPARE(form_->DBEdit1->text(), QStringLiteral("Волков"));
    QCOMPARE(form_->DBEdit1->selectedText(), QStringLiteral("Волков"));
    QCOMPARE(window_->focus(), form_->DBEdit1);

    // The row's value is what was last given to it, stored or not.
    window_->type(QStringLiteral("Орлов"));
    window_->key(Qt::Key_Tab);
    window_->typeInto(form_->DBEdit1, QStringLiteral("а"));
    window_->key(Qt::Key_Escape);
    // Not "Волков": Tab gave "Орлов" to the row, and Escape goes back to the row and not to the
    // register.
    QCOMPARE(form_->DBEdit1->text(), QStringLiteral("Орлов"));
    QCOMPARE(form_->DBEdit1->selectedText(), QStringLiteral("Орлов"));
}

void DeletePageTest::field_takesAtMostColumnSize()
{
    start();
    QTest::mouseClick(form_->DBEdit2, Qt::LeftButton);
    window_->key(Qt::Key_A, Qt::ControlModifier);
    window_->type(QString(60, u'я'));
    // Of the 60 letters typed, the last 10 are not taken. The limit works in the field itself, so
    // leaving it brings no error about length.
    QCOMPARE(form_->DBEdit2->text(), QString(50, u'я'));
    window_->key(Qt::Key_Tab);
    QCOMPARE(boxes_->texts(), QStringList{});
    QCOMPARE(form_->ADOQuery1->currentText(QStringLiteral("Имя")), QString(50, u'я'));
}

void DeletePageTest::field_countsCharactersNotUnits_data()
{
    QTest::addColumn<QString>("typed");  // typed key by key over the whole text
    QTest::addColumn<QString>("key");    // then one key whose text is this character
    QTest::addColumn<QString>("pasted"); // or pasted over the whole text
    QTest::addColumn<QString>("shown");
    // One character but two UTF-16 units in a QString: 50 of them have size() 100 and must still
    // fit a column of 50.
    const QString smile = QStringLiteral("😀");
    const QString none;
    QTest::newRow("50 emoji pasted") << none << none << smile.repeated(50) << smile.repeated(50);
    // 50 characters in 51 units: a limit counted in units would refuse the emoji.
    QTest::newRow("an emoji typed as the 50th character")
        << QString(49, u'я') << smile << none << QString(49, u'я') + smile;
    QTest::newRow("an emoji typed as the 51st character") << QString(50, u'я') << smile << none << QString(50, u'я');
    // What does not fit is not taken in part.
    QTest::newRow("51 emoji pasted") << none << none << smile.repeated(51) << "Борис";
    QTest::newRow("51 letters pasted") << none << none << QString(51, u'я') << "Борис";
}

void DeletePageTest::field_countsCharactersNotUnits()
{
    QFETCH(QString, typed);
    QFETCH(QString, key);
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    start();
    QTest::mouseClick(form_->DBEdit2, Qt::LeftButton);
    window_->key(Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A has selected the whole name, so this replaces it. When `typed` is empty the selection
    // stays and the paste below goes over it.
    window_->type(typed);
    if (!key.isEmpty()) {
        // Sent by hand because an emoji is a surrogate pair, which cannot come as single-unit
        // keys. Key code 0 leaves the text of the event as its sole content.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, key);
        QApplication::sendEvent(form_->DBEdit2, &press);
        QApplication::sendEvent(form_->DBEdit2, &release);
    }
    if (!pasted.isEmpty()) {
        QGuiApplication::clipboard()->setText(pasted);
        window_->key(Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(form_->DBEdit2->text(), shown);
    // A paste that is not taken leaves the row as it was.
    QCOMPARE(form_->ADOQuery1->state(), shown == QStringLiteral("Борис") ? RecordView::State::Browse
                                                                         : RecordView::State::Edit);
    window_->key(Qt::Key_Tab);
    QCOMPARE(boxes_->texts(), QStringList{});
    QCOMPARE(form_->ADOQuery1->currentText(QStringLiteral("Имя")), shown);
}

void DeletePageTest::emptyRegister_typingStartsNewRow()
{
    start(false);
    window_->typeInto(form_->DBEdit1, QStringLiteral("Новиков"));
    QCOMPARE(form_->DBEdit1->text(), QStringLiteral("Новиков"));
    QCOMPARE(form_->ADOQuery1->state(), RecordView::State::Insert);
    // The new row has no number before it is stored.
    QCOMPARE(form_->DBText1->text(), QString());
    window_->key(Qt::Key_Tab);
    QCOMPARE(window_->shown(QStringLiteral("Фамилия")), QStringList{"Новиков"});
    // Leaving the field gave the text to the new row, which the grid shows, but the row itself has
    // not been left and so is not in the register.
    QCOMPARE(stored().rows().size(), 0);
}

void DeletePageTest::closedView_nothingTyped()
{
    start();
    // Without its table the delete fails, which leaves the view closed with the page still open.
    stored().run(QStringLiteral("alter table BD rename to BD_old"));
    window_->click(form_->Button1);
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY(!form_->ADOQuery1->isActive());
    QCOMPARE(form_->DBEdit1->text(), QString());
    QVERIFY(form_->DBEdit1->isReadOnly());

    // Keys and paste are both tried, as they reach the field by different ways.
    window_->typeInto(form_->DBEdit1, QStringLiteral("Новиков"));
    QTest::keyClick(form_->DBEdit1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form_->DBEdit1->text(), QString());
    window_->key(Qt::Key_Tab);
    // The attempts are ignored in silence: the one box is that of the failed delete.
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(form_->ADOQuery1->state(), RecordView::State::Inactive);
}

void DeletePageTest::refusedText_reportedFocusStaysTextSelected()
{
    // A field whose column refuses what can be typed: the birth date.
    start();
    // A local object with the page as parent: it is destroyed at the end of this function, while
    // the form still lives, and takes itself out of the page's children then.
    DBEdit birthDate(form_->TabSheet2);
    birthDate.setGeometry(8, 8, 120, 21);
    birthDate.setDataField(QStringLiteral("Дата рождения"));
    birthDate.setDataSource(form_->DataSource1);
    birthDate.show();
    QTest::mouseClick(&birthDate, Qt::LeftButton);
    window_->key(Qt::Key_A, Qt::ControlModifier);
    window_->type(QStringLiteral("31.02.2011"));
    // The click tries to move the focus away, which is when the text is given to the row and
    // refused.
    QTest::mouseClick(form_->DBEdit2, Qt::LeftButton);

    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::Critical);
    QVERIFY2(boxes_->texts().first().contains(QStringLiteral("Дата рождения")), qPrintable(boxes_->texts().first()));
    QCOMPARE(window_->focus(), &birthDate);
    QCOMPARE(birthDate.selectedText(), QStringLiteral("31.02.2011"));
    // The row keeps its old date; the refused text lives in the field alone.
    QCOMPARE(form_->ADOQuery1->currentText(QStringLiteral("Дата рождения")), QStringLiteral("01.02.2011"));

    // Nor can a click on another page's tab or Ctrl+Tab take it away.
    QTabBar *tabs = form_->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(2).center());
    window_->key(Qt::Key_Tab, Qt::ControlModifier);
    // One box more for the tab click and one for Ctrl+Tab: the text is tried again at each attempt
    // to leave, and the page does not change.
    QCOMPARE(boxes_->boxes().size(), 3);
    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet2);
    QCOMPARE(window_->focus(), &birthDate);
    QCOMPARE(birthDate.selectedText(), QStringLiteral("31.02.2011"));

    // Corrected, it lets the focus go.
    window_->type(QStringLiteral("28.02.2011"));
    window_->key(Qt::Key_Tab);
    QCOMPARE(boxes_->boxes().size(), 3);
    QVERIFY(window_->focus() != &birthDate);
    QCOMPARE(form_->ADOQuery1->currentText(QStringLiteral("Дата рождения")), QStringLiteral("28.02.2011"));
}

PUPIL_GUI_TEST_MAIN(DeletePageTest)
#include "tst_deletepage.moc"

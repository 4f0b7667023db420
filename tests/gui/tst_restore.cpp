// A pupil deleted by mistake brought back from the window, on the engine of
// the run: deleted on the delete page or in the grid with Ctrl+Delete, then
// Ctrl+Z or the grid's menu puts it back with its № and every value; again
// and it goes further back; refused while another pupil holds the №.

#include "support/Dialogs.h"
#include "support/GuiTestMain.h"
#include "support/TestRegister.h"
#include "support/WindowTest.h"

#include "controls/DBText.h"

namespace {

// Every value after № of the pupil with this № as the register holds it,
// NULL as "<NULL>"; empty when there is none.
QStringList storedRow(const TestRegister &reg, int number)
{
    // Reads through a connection from the register, not through the window's query, so changes the
    // window has not stored do not show up here.
    const auto rows = reg.open()->select(QStringLiteral("select * from BD where № = ?"), {Param::fromInteger(number)});
    QStringList out;
    // Column 0 is №, which is left out. The row count stands in the loop's condition, so with no
    // such pupil the list stays empty, and a test can compare with QStringList() to say "deleted".
    for (int c = 1; rows->rowCount() == 1 && c < rows->columnCount(); ++c)
        out << (rows->isNull(0, c) ? QStringLiteral("<NULL>") : rows->text(0, c));
    return out;
}

// Clicks on the window handle, with the position mapped to the top-level window, so that the event
// takes the way of a real click and Qt makes the context menu event from it.
void rightClick(QWidget *widget, const QPoint &pos)
{
    QWidget *top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, Qt::NoModifier, widget->mapTo(top, pos));
}

} // namespace

class RestoreTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deletePage_thenCtrlZ_backWithNumberAndValues();
    void gridDelete_thenMenu_backWithNumberAndValues();
    void repeated_goesFurtherBackThenSaysNobody();
    void numberTaken_refusedWithValuesInDetails_nextGoesFurtherBack();
    void deleteOfARowGoneElsewhere_remembersNothing();
    void unstoredRowChange_storedFirst();

private:
    void start();
    void deleteOnPage(int row);
    std::unique_ptr<TestRegister> reg_;
};

// The pupils get № 1, 2 and 3 in the order of the inserts, which start() checks. The second is the
// hard one to bring back: it has NULL as well as an empty text, and a telephone number that begins
// with a zero.
void RestoreTest::init()
{
    reg_ = std::make_unique<TestRegister>();
    QVERIFY(reg_->isValid());
    reg_->otherDesk(QStringLiteral("insert into BD (Фамилия, Имя, Класс) values ('Абрамов', 'Глеб', '10Б')"));
    reg_->otherDesk(QStringLiteral("insert into BD (Фамилия, Имя, Отчество, [Дата рождения], Класс, Школа, Город, "
                                   "Адрес, [Домашний телефон]) values ('Волков', 'Борис', NULL, '01.02.2011', '7А', "
                                   "'', 'Тверь', NULL, '0123')"));
    reg_->otherDesk(QStringLiteral("insert into BD (Фамилия, Имя) values ('Гусева', 'Анна')"));
    setUpWindowTest();
}

void RestoreTest::cleanup()
{
    // A check that fails leaves its test function at once, perhaps with the menu still up; it is
    // closed before the window under it goes.
    if (QMenu *m = openMenu())
        m->close();
    tearDownWindowTest();
    reg_.reset();
}

void RestoreTest::start()
{
    openWindowOn(reg_->connectionString());
    // The tests count on this order: row 0 is № 1, row 1 is № 2, row 2 is № 3.
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3"}));
    boxes_->clear();
}

// The row is counted in the grid as it is at the call, so after a delete the same index means the
// next pupil. The focus ends up on the page, which is why the tests go back to the grid before
// pressing Ctrl+Z.
void RestoreTest::deleteOnPage(int row)
{
    window_->clickRow(row);
    window_->choosePage(form_->TabSheet2);
    window_->click(form_->Button1);
}

void RestoreTest::deletePage_thenCtrlZ_backWithNumberAndValues()
{
    start();
    const QStringList before = storedRow(*reg_, 2);
    // Spelled out once, so that the comparison after the restore is known to cover NULL beside the
    // empty text and "0123" with its zero.
    QCOMPARE(before, (QStringList{"Волков", "Борис", "<NULL>", "01.02.2011", "7А", "", "Тверь", "<NULL>", "0123"}));
    deleteOnPage(1);
    QCOMPARE(storedRow(*reg_, 2), QStringList());
    QCOMPARE(window_->shown(), (QStringList{"1", "3"}));

    window_->focusGrid();
    window_->key(Qt::Key_Z, Qt::ControlModifier);
    // No box at all: neither the delete on the page nor the restore asks or reports anything.
    QCOMPARE(boxes_->texts(), QStringList{});
    QCOMPARE(storedRow(*reg_, 2), before);
    // The view opened again on every pupil, as after an add, with the one
    // brought back as the current row.
    QCOMPARE(form_->ADOQuery1->sql(), QStringList{QStringLiteral("select * from BD")});
    QStringList shown = window_->shown();
    // Sorted, as the place of the returned pupil among the rows is not what is tested.
    shown.sort();
    QCOMPARE(shown, (QStringList{"1", "2", "3"}));
    QCOMPARE(form_->ADOQuery1->currentText(QStringLiteral("№")), QStringLiteral("2"));
    // The text bound to the current row has to follow the restore, not only the query.
    QCOMPARE(form_->DBText1->text(), QStringLiteral("2"));
}

void RestoreTest::gridDelete_thenMenu_backWithNumberAndValues()
{
    start();
    const QStringList before = storedRow(*reg_, 2);
    window_->focusGrid();
    window_->clickRow(1);
    window_->key(Qt::Key_Delete, Qt::ControlModifier); // the confirmation answered "OK"
    // The grid asks before it deletes, unlike the page.
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Delete record?")});
    QCOMPARE(storedRow(*reg_, 2), QStringList());

    // The click lands on a pupil who is still there; the entry must name the deleted one all the
    // same.
    rightClick(window_->grid()->viewport(), window_->cellCentre(0, 1));
    QMenu *menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(menuEntries(menu).at(3), QStringLiteral("Вернуть удалённого: Волков Борис (№ 2)"));
    chooseEntry(menu, QStringLiteral("Вернуть удалённого: Волков Борис (№ 2)"));
    // Waited for, since the entry may do its work only when events are handled again.
    QTRY_COMPARE(storedRow(*reg_, 2), before);
    // Still the one question from the delete; the restore added no box.
    QCOMPARE(boxes_->texts().size(), 1);
    QCOMPARE(form_->ADOQuery1->currentText(QStringLiteral("№")), QStringLiteral("2"));
}

void RestoreTest::repeated_goesFurtherBackThenSaysNobody()
{
    start();
    deleteOnPage(0); // Абрамов, № 1
    window_->focusGrid();
    // With № 1 gone the rows are 2 and 3, so row 1 is now № 3.
    window_->clickRow(1);
    window_->key(Qt::Key_Delete, Qt::ControlModifier); // Гусева, № 3
    QCOMPARE(window_->shown(), QStringList{"2"});
    boxes_->clear();

    window_->focusGrid();
    window_->key(Qt::Key_Z, Qt::ControlModifier);
    // The last one deleted comes back first, whichever way it was deleted: № 3 from the grid,
    // while № 1 from the page still waits for the next Ctrl+Z.
    QCOMPARE(storedRow(*reg_, 3).value(0), QStringLiteral("Гусева"));
    QCOMPARE(storedRow(*reg_, 1), QStringList());
    window_->key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(storedRow(*reg_, 1).value(0), QStringLiteral("Абрамов"));
    // Both are back, so the third press has nobody left: it gives the notice and the register
    // stays at three pupils.
    window_->key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Вернуть удалённого ученика нельзя: никто не удалён.")});
    QCOMPARE(reg_->open()->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(3));
}

void RestoreTest::numberTaken_refusedWithValuesInDetails_nextGoesFurtherBack()
{
    start();
    deleteOnPage(1); // Волков, № 2
    // The same index again: after the first delete the rows are 1 and 3, so row 1 is № 3.
    deleteOnPage(1); // Гусева, № 3
    // The other desk takes № 3, the number of the pupil deleted last and so the first to be
    // brought back.
    reg_->otherDesk(QStringLiteral("insert into BD (№, Фамилия, Имя) values (3, 'Чужой', 'Пётр')"));
    window_->focusGrid();
    window_->key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::Critical);
    QCOMPARE(boxes_->texts().first(),
             QStringLiteral("№ 3 уже занят: Чужой Пётр (№ 3). Удалённый ученик Гусева Анна (№ 3) не возвращён."));
    // The details carry the values of the pupil who was not returned, a line for each column, so
    // they can still be read.
    QVERIFY2(boxes_->boxes().first().details.startsWith(QStringLiteral("№: 3\nФамилия: Гусева\nИмя: Анна\n")),
             qPrintable(boxes_->boxes().first().details));
    // The pupil who holds the number now must not be overwritten.
    QCOMPARE(storedRow(*reg_, 3).value(0), QStringLiteral("Чужой"));
    // Put aside: the menu names the pupil deleted before, and Ctrl+Z brings
    // that one back.
    rightClick(window_->grid()->viewport(), window_->cellCentre(0, 1));
    QVERIFY(openMenu());
    QCOMPARE(menuEntries(openMenu()).at(3), QStringLiteral("Вернуть удалённого: Волков Борис (№ 2)"));
    openMenu()->close();
    // The menu has to be gone before the keys below, or it would get them in place of the grid.
    QTRY_VERIFY(!openMenu());
    boxes_->clear();
    window_->focusGrid();
    window_->key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(storedRow(*reg_, 2).value(0), QStringLiteral("Волков"));
}

void RestoreTest::deleteOfARowGoneElsewhere_remembersNothing()
{
    start();
    window_->clickRow(1);
    // The window still shows № 2 as its current row while the register no longer has it, so the
    // delete that follows finds nothing to delete.
    reg_->otherDesk(QStringLiteral("delete from BD where № = 2"));
    window_->choosePage(form_->TabSheet2);
    window_->click(form_->Button1);
    QCOMPARE(window_->shown(), (QStringList{"1", "3"}));
    window_->focusGrid();
    window_->key(Qt::Key_Z, Qt::ControlModifier);
    // The single text is Ctrl+Z's notice: the delete that hit no row raised no box, and left
    // nothing to bring back.
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Вернуть удалённого ученика нельзя: никто не удалён.")});
    QCOMPARE(storedRow(*reg_, 2), QStringList());
}

void RestoreTest::unstoredRowChange_storedFirst()
{
    start();
    deleteOnPage(2); // Гусева, № 3
    window_->focusGrid();
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Абрамова"));
    window_->key(Qt::Key_Tab); // the editor closes; the row keeps its change
    QVERIFY(!window_->editing());
    // The change must still be waiting in the row here, or the test would not show that the
    // restore stores it.
    QVERIFY(form_->ADOQuery1->isModified());
    window_->key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(boxes_->texts(), QStringList{});
    // A restore opens the view again, which would lose the waiting change; both the new surname
    // and the returned pupil have to be in the register.
    QCOMPARE(storedRow(*reg_, 1).value(0), QStringLiteral("Абрамова"));
    QCOMPARE(storedRow(*reg_, 3).value(0), QStringLiteral("Гусева"));
}

PUPIL_GUI_TEST_MAIN(RestoreTest)
#include "tst_restore.moc"

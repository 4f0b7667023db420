// Sorting on the page "Сортировка": the eight options, their notices over
// the grid already in its new order, and the keyboard and mouse rules of
// radio buttons that decide when an option's sort runs.

#include "data/view/RecordView.h"
#include "support/GuiTestMain.h"
#include "support/WindowTest.h"

namespace {

// Four pupils whose every sorted column gives another order of their
// numbers, none of them the order of №.
const QList<RegisterSchema::Pupil> kPupils = {
    {"Волков", "Борис", "Григорьевна", "", "5Б", "Гимназия", "Орёл", "ул. Ленина, 2", ""},
    {"Абрамов", "Глеб", "Викторович", "", "5А", "Школа 5", "Тверь", "ул. Садовая, 4", ""},
    {"Гусев", "Анна", "Борисовна", "", "7В", "Лицей", "Вологда", "ул. Мира, 3", ""},
    {"Белов", "Вера", "Алексеевич", "", "6А", "Школа 7", "Казань", "ул. Гагарина, 1", ""},
};

} // namespace

// Clicks, keys through and tabs across the sort options, comparing the notices shown with the
// order of the pupils' numbers in the grid. Every test begins with start(), which opens a window
// on the same four pupils with no option checked, so that each box counted later comes from the
// test's own actions. The recorded boxes add up over a test until it clears them, and an unchanged
// count is how a test shows that no sort ran. Tests that need the table behind the window's back
// go through stored().
class SortPageTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void option_noticeOverGridAlreadySorted_data();
    void option_noticeOverGridAlreadySorted();
    void refusedSort_onlyErrorBoxOptionStaysChecked();
    void unstoredGridChange_discarded();
    void checkedOption_runsNothingAgain();
    void checkedOption_doesNotFollowView();
    void mouse_sortsOnReleaseOverOption();
    void arrowKeys_moveInTabOrderWithWrap();
    void tab_stopsOnlyAtCheckedOption();
    void ctrlTabOntoPage_checksFirstOptionWhenNoneChecked_data();
    void ctrlTabOntoPage_checksFirstOptionWhenNoneChecked();
    void ctrlTabOntoPage_focusesCheckedOptionRunningNothing();
    void choosingPageByTab_runsNothing();

private:
    void start();
    QRadioButton *option(int index) const; // 0 for RadioButton4
};

// Also checks what the tests take for granted: the sort page is in front, the rows are in number
// order and all eight options are unchecked. An option checked beforehand would turn a test's
// first click into one that runs nothing.
void SortPageTest::start()
{
    openWindowWith(kPupils);
    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet4);
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3", "4"}));
    for (int i = 0; i < 8; ++i)
        QVERIFY(!option(i)->isChecked());
}

// Maps 0 to 7 onto RadioButton4 to RadioButton11, in the order of their names. QList::at() does
// not accept an index outside that range.
QRadioButton *SortPageTest::option(int index) const
{
    TForm1 &f = *form_;
    const QList<QRadioButton *> all = {f.RadioButton4, f.RadioButton5, f.RadioButton6,  f.RadioButton7,
                                       f.RadioButton8, f.RadioButton9, f.RadioButton10, f.RadioButton11};
    return all.at(index);
}

// Each order is worked out from kPupils, whose numbers follow their place in the list. By surname,
// Абрамов (2), Белов (4), Волков (1) and Гусев (3) give 2, 4, 1, 3. The eight orders all differ,
// so a sort on the wrong column cannot pass. A change to kPupils means working out these rows
// again.
void SortPageTest::option_noticeOverGridAlreadySorted_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("RadioButton4") << 0 << "Сортировка по фамилии" << "Сортировка по фамилии выполнена."
                                  << "select * from BD ORDER BY Фамилия" << QStringList{"2", "4", "1", "3"};
    QTest::newRow("RadioButton5") << 1 << "Сортировка по имени" << "Сортировка по имени выполнена."
                                  << "select * from BD ORDER BY Имя" << QStringList{"3", "1", "4", "2"};
    // From here on the captions begin with "Сортировать", while the notices keep "Сортировка"
    // throughout. Both texts are compared exactly, so neither can be built from the other.
    QTest::newRow("RadioButton6") << 2 << "Сортировать по отчеству" << "Сортировка по отчеству выполнена."
                                  << "select * from BD ORDER BY Отчество" << QStringList{"4", "3", "2", "1"};
    // The digit decides first and the letter only between equal digits: 5А (2), 5Б (1), 6А (4), 7В
    // (3).
    QTest::newRow("RadioButton7") << 3 << "Сортировать по классу" << "Сортировка по классу выполнена."
                                  << "select * from BD ORDER BY Класс" << QStringList{"2", "1", "4", "3"};
    QTest::newRow("RadioButton8") << 4 << "Сортировать по школе" << "Сортировка по школе выполнена."
                                  << "select * from BD ORDER BY Школа" << QStringList{"1", "3", "2", "4"};
    QTest::newRow("RadioButton9") << 5 << "Сортировать по городу" << "Сортировка по городу выполнена."
                                  << "select * from BD ORDER BY Город" << QStringList{"3", "4", "1", "2"};
    QTest::newRow("RadioButton10") << 6 << "Сортировать по адресу" << "Сортировка по адресу выполнена."
                                   << "select * from BD ORDER BY Адрес" << QStringList{"4", "1", "3", "2"};
    QTest::newRow("RadioButton11") << 7 << "Сортировать по номеру" << "Сортировка по номеру выполнена."
                                   << "select * from BD ORDER BY №" << QStringList{"1", "2", "3", "4"};
}

void SortPageTest::option_noticeOverGridAlreadySorted()
{
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QString, notice);
    QFETCH(QString, statement);
    QFETCH(QStringList, order);
    start();
    QCOMPARE(option(index)->text(), caption);
    // Another order first, so that the new one shows.
    window_->click(option((index + 1) % 8));
    // Guards the test itself: if the neighbouring option gave the same order, the checks below
    // would pass even with no sort done. The neighbour of index 7 is index 0, through the
    // remainder by 8.
    QVERIFY(window_->shown() != order);
    boxes_->clear();

    QStringList behindBox;
    // Has to be set up before the click, because the notice opens and is answered within it. The
    // callback reads the grid while the box is still open, which tells a sort done before the
    // notice from one done after it.
    boxes_->whileNextOpen([&] { behindBox = window_->shown(); });
    window_->click(option(index));

    QCOMPARE(boxes_->texts(), QStringList{notice});
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::NoIcon);
    QCOMPARE(behindBox, order);
    QCOMPARE(window_->shown(), order);
    QCOMPARE(form_->ADOQuery1->sql(), QStringList{statement});
    // The sort brings the current row back to the top.
    QCOMPARE(form_->ADOQuery1->currentRow(), 0);
    QVERIFY(option(index)->isChecked());
    // The options exclude each other, so the one clicked first has lost its mark.
    QVERIFY(!option((index + 1) % 8)->isChecked());
}

void SortPageTest::refusedSort_onlyErrorBoxOptionStaysChecked()
{
    start();
    // Renaming the table behind the open window makes the next query fail while the connection
    // itself still works.
    stored().run(QStringLiteral("alter table BD rename to BD_old"));
    window_->click(form_->RadioButton4);

    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::Critical);
    QVERIFY2(boxes_->texts().first().contains(QStringLiteral("нет таблицы BD")), qPrintable(boxes_->texts().first()));
    // The failed query stays closed, so the grid has no pupils left, not even in the old order.
    QVERIFY(!form_->ADOQuery1->isActive());
    QCOMPARE(window_->shown(), QStringList{});
    QVERIFY(form_->RadioButton4->isChecked());
    // The option kept its mark although its sort failed, so clicking it again changes nothing and
    // does not retry. The count stays at 1.
    window_->click(form_->RadioButton4);
    QCOMPARE(boxes_->boxes().size(), 1);

    // With the table back, another option sorts as usual.
    stored().run(QStringLiteral("alter table BD_old rename to BD"));
    window_->click(form_->RadioButton5);
    // last() is needed because the error box is still first in the list.
    QCOMPARE(boxes_->texts().last(), QStringLiteral("Сортировка по имени выполнена."));
    QCOMPARE(window_->shown(), (QStringList{"3", "1", "4", "2"}));
}

// A sort runs the query again, and a change typed into the current row but not yet stored is
// dropped without a question. The register and the grid are both checked: the first shows that
// nothing was written, the second that the text did not linger on screen.
void SortPageTest::unstoredGridChange_discarded()
{
    start();
    window_->changeCurrentRow(QStringLiteral("Изменено"));
    window_->click(form_->RadioButton4);
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Сортировка по фамилии выполнена.")});
    QCOMPARE(stored().surnames(), (QStringList{"Волков", "Абрамов", "Гусев", "Белов"}));
    QVERIFY(!window_->shown(QStringLiteral("Фамилия")).contains(QStringLiteral("Изменено")));
}

void SortPageTest::checkedOption_runsNothingAgain()
{
    start();
    window_->click(form_->RadioButton8);
    QCOMPARE(boxes_->boxes().size(), 1);
    // Click, Space and arriving by Tab are each tried on an option that is already checked. A sort
    // runs when an option becomes checked, so none of the three adds a box.
    window_->click(form_->RadioButton8);
    QTest::keyClick(form_->RadioButton8, Qt::Key_Space);
    // Moves the focus away first; otherwise the next line would give it to a button that already
    // has it, and nothing would be tested.
    form_->PageControl1->tabBar()->setFocus(Qt::OtherFocusReason);
    form_->RadioButton8->setFocus(Qt::TabFocusReason);
    QCOMPARE(boxes_->boxes().size(), 1);

    // A double click as the window system delivers it: press, release, the
    // second press as a double click, release.
    const QPoint mark(6, 8);
    QTest::mouseClick(form_->RadioButton9, Qt::LeftButton, Qt::NoModifier, mark);
    QTest::mouseDClick(form_->RadioButton9, Qt::LeftButton, Qt::NoModifier, mark);
    QTest::mouseRelease(form_->RadioButton9, Qt::LeftButton, Qt::NoModifier, mark);
    // The double click adds a single notice: its first press and release check the option, and the
    // second pair finds it checked.
    QCOMPARE(boxes_->texts(), (QStringList{"Сортировка по школе выполнена.", "Сортировка по городу выполнена."}));
    QCOMPARE(window_->shown(), (QStringList{"3", "4", "1", "2"}));
}

// The mark on an option records the last choice, not the order in the grid. An add shows the
// pupils by number again, yet the option for the school stays checked, so the two disagree from
// then on.
void SortPageTest::checkedOption_doesNotFollowView()
{
    start();
    window_->click(form_->RadioButton8);
    window_->choosePage(form_->TabSheet1);
    window_->typeInto(form_->Edit2, QStringLiteral("Яковлев"));
    window_->click(form_->Button2);
    window_->choosePage(form_->TabSheet4);
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3", "4", "5"}));
    QVERIFY(form_->RadioButton8->isChecked());

    window_->click(form_->RadioButton8);
    // Still the one box of the first sort: neither the add nor the click on the checked option
    // brought another.
    QCOMPARE(boxes_->boxes().size(), 1);
    // Going to another option and back is the way to repeat a sort, at the cost of one sort and
    // one notice more.
    window_->click(form_->RadioButton9);
    window_->click(form_->RadioButton8);
    QCOMPARE(boxes_->texts(), (QStringList{"Сортировка по школе выполнена.", "Сортировка по городу выполнена.",
                                           "Сортировка по школе выполнена."}));
    // The new pupil was given no school, and the empty value sorts ahead of every name.
    QCOMPARE(window_->shown(QStringLiteral("Школа")), (QStringList{"", "Гимназия", "Лицей", "Школа 5", "Школа 7"}));
}

void SortPageTest::mouse_sortsOnReleaseOverOption()
{
    start();
    // The press only focuses; a release away from the option runs nothing.
    QTest::mousePress(form_->RadioButton5, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QCOMPARE(window_->focus(), form_->RadioButton5);
    QCOMPARE(boxes_->boxes().size(), 0);
    QTest::mouseRelease(form_->RadioButton5, Qt::LeftButton, Qt::NoModifier, QPoint(400, 8));
    QVERIFY(!form_->RadioButton5->isChecked());
    QCOMPARE(boxes_->boxes().size(), 0);

    // The same press as before, now released over the option. The count between the two shows that
    // the press alone still runs nothing.
    QTest::mousePress(form_->RadioButton5, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QCOMPARE(boxes_->boxes().size(), 0);
    QTest::mouseRelease(form_->RadioButton5, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Сортировка по имени выполнена.")});
}

// Right and Down go to the next option, Left and Up to the one before, and both ends wrap. An
// arrow checks the option it reaches as well as focusing it, so every step runs a sort. Starting
// at RadioButton9, the steps reach 10, 11, 4, 11, 10, 9 and 10; the third wraps forwards and the
// fourth wraps back.
void SortPageTest::arrowKeys_moveInTabOrderWithWrap()
{
    start();
    window_->click(form_->RadioButton9);
    boxes_->clear();
    struct Step {
        Qt::Key key;
        QRadioButton *reached;
        const char *notice;
    };
    const Step steps[] = {
        {Qt::Key_Right, form_->RadioButton10, "Сортировка по адресу выполнена."},
        {Qt::Key_Right, form_->RadioButton11, "Сортировка по номеру выполнена."},
        {Qt::Key_Right, form_->RadioButton4, "Сортировка по фамилии выполнена."},
        {Qt::Key_Left, form_->RadioButton11, "Сортировка по номеру выполнена."},
        {Qt::Key_Up, form_->RadioButton10, "Сортировка по адресу выполнена."},
        {Qt::Key_Up, form_->RadioButton9, "Сортировка по городу выполнена."},
        {Qt::Key_Down, form_->RadioButton10, "Сортировка по адресу выполнена."},
    };
    for (const Step &s : steps) {
        // Cleared at each step, so that the comparison below also proves that one key press gives
        // exactly one notice.
        boxes_->clear();
        window_->key(s.key);
        QCOMPARE(window_->focus(), s.reached);
        QVERIFY(s.reached->isChecked());
        QCOMPARE(boxes_->texts(), QStringList{QString::fromUtf8(s.notice)});
    }
    // The last step ended on RadioButton10, the sort by address.
    QCOMPARE(window_->shown(), (QStringList{"4", "1", "3", "2"}));
}

void SortPageTest::tab_stopsOnlyAtCheckedOption()
{
    start();
    // None checked: the page is passed by, both ways.
    QCOMPARE(window_->focus(), form_->PageControl1->tabBar());
    window_->key(Qt::Key_Tab);
    QCOMPARE(window_->focus(), form_->DBGrid1);
    form_->PageControl1->tabBar()->setFocus(Qt::OtherFocusReason);
    // Backwards from the tabs the focus comes round to the grid as well, so with no option checked
    // the tabs and the grid are the only two stops.
    window_->key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(window_->focus(), form_->DBGrid1);

    window_->click(form_->RadioButton6);
    form_->PageControl1->tabBar()->setFocus(Qt::OtherFocusReason);
    window_->key(Qt::Key_Tab);
    QCOMPARE(window_->focus(), form_->RadioButton6);
    window_->key(Qt::Key_Tab);
    QCOMPARE(window_->focus(), form_->DBGrid1);
    // The one box comes from the click on RadioButton6; passing through with Tab sorted nothing.
    QCOMPARE(boxes_->boxes().size(), 1);
}

// The pages count from 0 and the sort page is number 3. Ctrl+Tab reaches it from page 2 by going
// forward, Ctrl+Shift+Tab from page 0 by wrapping backwards. The modifiers are wrapped in
// Qt::KeyboardModifiers because a data row must hold exactly the type its column declares, and
// Qt::ControlModifier alone is a plain enum value.
void SortPageTest::ctrlTabOntoPage_checksFirstOptionWhenNoneChecked_data()
{
    QTest::addColumn<int>("fromPage");
    QTest::addColumn<QString>("field");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Ctrl+Tab from the search field") << 2 << "Edit1" << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Ctrl+Shift+Tab from the surname field")
        << 0 << "Edit2" << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
}

// Unlike choosing the page by its tab, arriving with Ctrl+Tab puts the focus inside the page. With
// no option checked it lands on the first one, which becomes checked and therefore sorts, notice
// included.
void SortPageTest::ctrlTabOntoPage_checksFirstOptionWhenNoneChecked()
{
    QFETCH(int, fromPage);
    QFETCH(QString, field);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    start();
    window_->choosePage(form_->PageControl1->widget(fromPage));
    // Puts the focus inside the page, so that the key starts from a field and not from the tabs.
    QTest::mouseClick(form_->findChild<QWidget *>(field), Qt::LeftButton);
    window_->key(Qt::Key_Tab, modifiers);

    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet4);
    QCOMPARE(window_->focus(), form_->RadioButton4);
    QVERIFY(form_->RadioButton4->isChecked());
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Сортировка по фамилии выполнена.")});
    QCOMPARE(window_->shown(), (QStringList{"2", "4", "1", "3"}));
}

// With an option already checked, the focus goes to that one instead of the first. It gains no new
// mark, so the only box is the one from the click that checked it.
void SortPageTest::ctrlTabOntoPage_focusesCheckedOptionRunningNothing()
{
    start();
    window_->click(form_->RadioButton7);
    window_->choosePage(form_->TabSheet3);
    QTest::mouseClick(form_->Edit1, Qt::LeftButton);
    window_->key(Qt::Key_Tab, Qt::ControlModifier);

    QCOMPARE(window_->focus(), form_->RadioButton7);
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY(!form_->RadioButton4->isChecked());
}

void SortPageTest::choosingPageByTab_runsNothing()
{
    start();
    window_->choosePage(form_->TabSheet3);
    QTest::mouseClick(form_->Edit1, Qt::LeftButton);
    window_->choosePage(form_->TabSheet4);
    // The focus stays on the tabs, so no option receives it and none becomes checked.
    QCOMPARE(window_->focus(), form_->PageControl1->tabBar());
    // From the tabs, the keyboard changes pages and runs nothing either.
    window_->key(Qt::Key_Left);
    // Left goes to the search page and Right comes back, so the sort page is entered once more,
    // this time by key.
    window_->key(Qt::Key_Right);
    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet4);
    QCOMPARE(boxes_->boxes().size(), 0);
    for (int i = 0; i < 8; ++i)
        QVERIFY(!option(i)->isChecked());
}

PUPIL_GUI_TEST_MAIN(SortPageTest)
#include "tst_sortpage.moc"

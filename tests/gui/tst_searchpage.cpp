// Searching on the page "Поиск": exact equality on the chosen column with
// the typed text bound as it stands, the notice for an empty text, and the
// keys of the page.

#include "data/view/RecordView.h"
#include "support/GuiTestMain.h"
#include "support/OtherProgram.h"
#include "support/WindowTest.h"

namespace {

// Numbered 1 to 5 in this order, and the expected lists below are these numbers. Surname, first
// name and class repeat on purpose, and the last two pupils hold what a careless query would trip
// over: quotes, spaces at the ends and a "%".
const QList<RegisterSchema::Pupil> kPupils = {
    {"Иванов", "Пётр", "", "", "5А", "", "", "", ""},
    {"Петров", "Иван", "", "", "6Б", "", "", "", ""},
    {"Иванов", "Иван", "", "", "6Б", "", "", "", ""},
    {"Д'Артаньян", "\"Маша\"", "", "", "7 В", "", "", "", ""},
    {" Сидоров", "Анна ", "", "", "%", "", "", "", ""},
};

} // namespace

class SearchPageTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void search_exactEqualityOnChosenColumn_data();
    void search_exactEqualityOnChosenColumn();
    void valueWrittenAsBlob_foundAsTheGridShowsIt_data();
    void valueWrittenAsBlob_foundAsTheGridShowsIt();
    void emptyText_noticeOverEmptyGridThenWholeRegister();
    void refusedSearch_errorBoxTextAndOptionStay();
    void unstoredGridChange_discarded();
    void enterRunsSearchOnlyFromButton();
    void keys_tabStopsAndArrowsInTabOrder();

private:
    void start();
    QRadioButton *option(int index) const;
};

void SearchPageTest::start()
{
    openWindowWith(kPupils);
    window_->choosePage(form_->TabSheet3);
    // The surname option is the one checked at first; tests that choose no option search by it.
    QVERIFY(form_->RadioButton1->isChecked());
}

// Index 0 is the surname, 1 the first name, 2 the class, as the data rows pair them with their
// columns.
QRadioButton *SearchPageTest::option(int index) const
{
    return QList<QRadioButton *>{form_->RadioButton1, form_->RadioButton2, form_->RadioButton3}.at(index);
}

// The option and the column of a row have to agree: the option is what gets clicked, the column
// what the query's text must then name.
void SearchPageTest::search_exactEqualityOnChosenColumn_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("surname two pupils share") << 0 << "Иванов" << "Фамилия" << QStringList{"1", "3"};
    QTest::newRow("first name") << 1 << "Иван" << "Имя" << QStringList{"2", "3"};
    QTest::newRow("class") << 2 << "6Б" << "Класс" << QStringList{"2", "3"};
    // "Иван" begins the surname "Иванов" of № 1 and 3, yet finds neither.
    QTest::newRow("no prefix match") << 0 << "Иван" << "Фамилия" << QStringList{};
    QTest::newRow("trailing space kept") << 0 << "Иванов " << "Фамилия" << QStringList{};
    QTest::newRow("leading space kept") << 0 << " Сидоров" << "Фамилия" << QStringList{"5"};
    // Spaces count as a text: the search runs and finds nobody, without the notice an empty field
    // gets.
    QTest::newRow("only spaces") << 1 << "  " << "Имя" << QStringList{};
    QTest::newRow("apostrophe") << 0 << "Д'Артаньян" << "Фамилия" << QStringList{"4"};
    QTest::newRow("double quotes") << 1 << "\"Маша\"" << "Имя" << QStringList{"4"};
    // As a LIKE pattern "%" would match all five pupils; as a plain value it is the class of № 5
    // alone.
    QTest::newRow("no wildcards") << 2 << "%" << "Класс" << QStringList{"5"};
    QTest::newRow("nobody: empty grid, no message") << 2 << "9Я" << "Класс" << QStringList{};
}

void SearchPageTest::search_exactEqualityOnChosenColumn()
{
    QFETCH(int, option);
    QFETCH(QString, text);
    QFETCH(QString, column);
    QFETCH(QStringList, found);
    start();
    window_->typeInto(form_->Edit1, text);
    // The fetched number hides the method of the same name, hence this->.
    window_->click(this->option(option));
    window_->click(form_->Button3);

    QCOMPARE(boxes_->texts(), QStringList{});
    QCOMPARE(window_->shown(), found);
    // Only the column name goes into the query's text. What was typed is the one parameter, so the
    // apostrophe in "Д'Артаньян" cannot end a literal.
    QCOMPARE(form_->ADOQuery1->sql(), QStringList{QStringLiteral("select * from BD where %1 = ?").arg(column)});
    QCOMPARE(form_->ADOQuery1->parameters().size(), std::size_t(1));
    QCOMPARE(form_->ADOQuery1->parameters().front().text, text);
    QCOMPARE(form_->Edit1->text(), text);
    QVERIFY(this->option(option)->isChecked());
}

void SearchPageTest::valueWrittenAsBlob_foundAsTheGridShowsIt_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("written"); // as the grid shows it
    QTest::addColumn<QString>("text");    // searched for
    QTest::newRow("surname") << 0 << "Фамилия" << "Иванов" << "Иванов";
    // The equality takes no account of letter case, here for Cyrillic letters in a value stored as
    // a blob.
    QTest::newRow("surname, other letter case") << 0 << "Фамилия" << "Иванов" << "иВАНОВ";
    QTest::newRow("first name") << 1 << "Имя" << "Пётр" << "Пётр";
    QTest::newRow("class") << 2 << "Класс" << "6Б" << "6Б";
}

// Another program wrote the values as blobs of their UTF-8 bytes: the grid
// shows the text, and a search for that text finds the pupil.
void SearchPageTest::valueWrittenAsBlob_foundAsTheGridShowsIt()
{
    QFETCH(int, option);
    QFETCH(QString, column);
    QFETCH(QString, written);
    QFETCH(QString, text);
    wd_->makeRegister();
    {
        // In a block of its own, so that the other program is done with the register before the
        // window opens on it.
        OtherProgram other(wd_->registerPath());
        QVERIFY2(other.exec(QStringLiteral("insert into BD (Фамилия, Имя, Класс) values ('Петров', 'Иван', '5А')")),
                 qPrintable(other.error()));
        // The second pupil in, so № 2 and row 1 of the grid. The first has plain text values that
        // match none of the searches, and must stay out of the result.
        QVERIFY2(other.exec(QStringLiteral("insert into BD (Фамилия, Имя, Класс) values (cast('Иванов' as blob), "
                                           "cast('Пётр' as blob), cast('6Б' as blob))")),
                 qPrintable(other.error()));
    }
    openWindow();
    QCOMPARE(window_->cell(1, column), written);
    window_->choosePage(form_->TabSheet3);
    window_->typeInto(form_->Edit1, text);
    window_->click(this->option(option));
    window_->click(form_->Button3);

    QCOMPARE(boxes_->texts(), QStringList{});
    QCOMPARE(window_->shown(), QStringList{"2"});
}

void SearchPageTest::emptyText_noticeOverEmptyGridThenWholeRegister()
{
    start();
    window_->choosePage(form_->TabSheet4);
    // An option of another page, changed from its start, to see at the end that the search leaves
    // it alone.
    window_->click(form_->RadioButton5);
    window_->choosePage(form_->TabSheet3);
    window_->click(form_->RadioButton3);
    boxes_->clear();

    // Both start with values that fail the checks below, so the test cannot pass if the code for
    // the open box never ran.
    bool closedBehindBox = false;
    QStringList behindBox = {"not looked at"};
    // Set before the click, since the click returns only when the notice has been answered; what
    // the grid looks like behind the box can be seen only from in here.
    boxes_->whileNextOpen([&] {
        closedBehindBox = !form_->ADOQuery1->isActive();
        behindBox = window_->shown();
    });
    window_->click(form_->Button3);

    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Введите ключовое слово для поиска!")});
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::NoIcon);
    // The order is: query closed, notice shown, and only after the answer the whole register
    // opened again with the first row current.
    QVERIFY(closedBehindBox);
    QCOMPARE(behindBox, QStringList{});
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3", "4", "5"}));
    QCOMPARE(form_->ADOQuery1->currentRow(), 0);
    QCOMPARE(form_->ADOQuery1->sql(), QStringList{QStringLiteral("select * from BD")});
    QVERIFY(form_->RadioButton3->isChecked());
    QVERIFY(form_->RadioButton5->isChecked());
}

void SearchPageTest::refusedSearch_errorBoxTextAndOptionStay()
{
    start();
    window_->click(form_->RadioButton2);
    window_->typeInto(form_->Edit1, QStringLiteral("Иван"));
    // With the table renamed the search fails in the database, though the text and the option are
    // in order.
    stored().run(QStringLiteral("alter table BD rename to BD_old"));
    window_->click(form_->Button3);

    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::Critical);
    QVERIFY2(boxes_->texts().first().contains(QStringLiteral("нет таблицы BD")), qPrintable(boxes_->texts().first()));
    QVERIFY(!form_->ADOQuery1->isActive());
    QCOMPARE(window_->shown(), QStringList{});
    // The query keeps the text of the search that was refused, closed and without rows.
    QCOMPARE(form_->ADOQuery1->sql(), QStringList{QStringLiteral("select * from BD where Имя = ?")});
    QCOMPARE(form_->Edit1->text(), QStringLiteral("Иван"));
    QVERIFY(form_->RadioButton2->isChecked());

    stored().run(QStringLiteral("alter table BD_old rename to BD"));
    window_->click(form_->Button3);
    // The count is still the one box from before: the second search, run with the same text and
    // option, reports nothing.
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(window_->shown(), (QStringList{"2", "3"}));
}

void SearchPageTest::unstoredGridChange_discarded()
{
    start();
    // Row 0, № 1, now reads "Петров" in the grid only. Had the search stored it first, № 1 would
    // be found beside № 2.
    window_->changeCurrentRow(QStringLiteral("Петров"));
    window_->typeInto(form_->Edit1, QStringLiteral("Петров"));
    window_->click(form_->Button3);
    QCOMPARE(window_->shown(), QStringList{"2"});
    QCOMPARE(stored().surnames().first(), QStringLiteral("Иванов"));
}

void SearchPageTest::enterRunsSearchOnlyFromButton()
{
    start();
    window_->typeInto(form_->Edit1, QStringLiteral("Петров"));
    window_->key(Qt::Key_Return);
    window_->key(Qt::Key_Enter);
    // The text the window opens with, without a space after the star. A search or the notice for
    // an empty field would have put another in its place, so neither Return nor Enter did anything
    // in the field.
    QCOMPARE(form_->ADOQuery1->sql(), QStringList{QStringLiteral("select *from BD")});
    QCOMPARE(window_->shown().size(), 5);

    // One stop back from the field is the search button, where Return does press it.
    window_->key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(window_->focus(), form_->Button3);
    window_->key(Qt::Key_Return);
    QCOMPARE(window_->shown(), QStringList{"2"});
    QCOMPARE(boxes_->boxes().size(), 0);
}

void SearchPageTest::keys_tabStopsAndArrowsInTabOrder()
{
    start();
    // Tab visits the button, the field and the checked option only.
    form_->Button3->setFocus(Qt::OtherFocusReason);
    window_->key(Qt::Key_Tab);
    QCOMPARE(window_->focus(), form_->Edit1);
    window_->key(Qt::Key_Tab);
    QCOMPARE(window_->focus(), form_->RadioButton1);
    window_->key(Qt::Key_Tab);
    QCOMPARE(window_->focus(), form_->DBGrid1);

    // On a button the arrows go through the page's controls in tab order,
    // checking the option they reach; in the field they move the caret.
    form_->RadioButton1->setFocus(Qt::OtherFocusReason);
    // What must hold after the key: where the focus is, and which option is checked. The two part
    // once the focus leaves the options.
    struct Step {
        Qt::Key key;
        QWidget *reached;
        QRadioButton *checked;
    };
    // One walk, each step starting where the last one ended. From the third option Down goes on to
    // the button and Up comes back, with that option checked throughout. Once Right has reached
    // the field, Left and Down stay in it.
    const Step steps[] = {
        {Qt::Key_Down, form_->RadioButton2, form_->RadioButton2},
        {Qt::Key_Right, form_->RadioButton3, form_->RadioButton3},
        {Qt::Key_Down, form_->Button3, form_->RadioButton3},
        {Qt::Key_Up, form_->RadioButton3, form_->RadioButton3},
        {Qt::Key_Right, form_->Button3, form_->RadioButton3},
        {Qt::Key_Right, form_->Edit1, form_->RadioButton3},
        {Qt::Key_Left, form_->Edit1, form_->RadioButton3},
        {Qt::Key_Down, form_->Edit1, form_->RadioButton3},
    };
    for (const Step &s : steps) {
        window_->key(s.key);
        QCOMPARE(window_->focus(), s.reached);
        QVERIFY(s.checked->isChecked());
    }
    // Back to the options for the other direction: two presses of Left go from the third over the
    // second to the first, and each option reached takes the check from the one before.
    form_->RadioButton3->setFocus(Qt::OtherFocusReason);
    window_->key(Qt::Key_Left);
    window_->key(Qt::Key_Left);
    QCOMPARE(window_->focus(), form_->RadioButton1);
    QVERIFY(form_->RadioButton1->isChecked());
    QVERIFY(!form_->RadioButton2->isChecked() && !form_->RadioButton3->isChecked());
    // Choosing an option searches nothing.
    QCOMPARE(form_->ADOQuery1->sql(), QStringList{QStringLiteral("select *from BD")});
    QCOMPARE(boxes_->boxes().size(), 0);
}

PUPIL_GUI_TEST_MAIN(SearchPageTest)
#include "tst_searchpage.moc"

// Adding a pupil on the page "Добавление", typed and clicked as a user does,
// checked against the register file itself.

#include "data/view/RecordView.h"
#include "support/GuiTestMain.h"
#include "support/WindowTest.h"

using Pupil = RegisterSchema::Pupil;
// Lets a Pupil travel inside a QVariant, which addColumn and QFETCH need for the table of pupils
// below. The macro has to stand at global scope, so it cannot move into the namespace that
// follows.
Q_DECLARE_METATYPE(Pupil)

namespace {

// Stored first and so numbered 1, with Абрамова after him as 2. By surname the two change places,
// which is how the sort test tells a sorted view (2, 1) from the register's own order (1, 2).
const Pupil kPetrov = {"Петров", "Иван", "Сергеевич", "01.09.2012", "5А", "Школа 12", "Орёл", "ул. Ленина, 3", "55-12-34"};
const Pupil kAbramova = {"Абрамова", "Анна", "Олеговна", "", "6Б", "Гимназия", "Тверь", "пр. Мира, 7", ""};

} // namespace

// A test opens a fresh window on a register of two pupils with start(), types into the page's
// fields and clicks Button2. The outcome is then read from three sides: stored() for the register
// file, window_->shown() for the grid, and boxes_ for the messages that came up.
class AddPageTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void typedPupil_storedExactlyFieldsEmptied_data();
    void typedPupil_storedExactlyFieldsEmptied();
    void add_dropsSortAndShowsWholeRegister();
    void refusedPupil_fieldsKeptViewClosedUntilNextAdd();
    void unstoredGridChange_discarded();

private:
    void start();
    QList<QLineEdit *> fields() const;
    void typeFields(const Pupil &p) const;
};

void AddPageTest::start()
{
    openWindowWith({kPetrov, kAbramova});
    window_->choosePage(form_->TabSheet1);
    QVERIFY(boxes_->boxes().isEmpty());
}

// The fields stand in the order of the texts of a Pupil, so one index serves both: index 3 is
// Edit5 and the birth date. A change of order here would make the tests type and compare the wrong
// columns.
QList<QLineEdit *> AddPageTest::fields() const
{
    TForm1 &f = *form_;
    return {f.Edit2, f.Edit3, f.Edit4, f.Edit5, f.Edit6, f.Edit7, f.Edit8, f.Edit9, f.Edit10};
}

void AddPageTest::typeFields(const Pupil &p) const
{
    for (int i = 0; i < 9; ++i)
        window_->typeInto(fields()[i], p[std::size_t(i)]);
}

void AddPageTest::typedPupil_storedExactlyFieldsEmptied_data()
{
    QTest::addColumn<Pupil>("pupil");
    QTest::newRow("ordinary") << Pupil{"Новиков", "Глеб", "Ильич", "29.02.2012", "4В", "Школа 3", "Псков",
                                       "ул. Садовая, 1", "8 (8112) 72-00-01"};
    QTest::newRow("apostrophes and quotes")
        << Pupil{"Д'Артаньян", "\"Маша\"", "О'Нил", "", "5'А", "Школа \"Ромашка\"", "Орёл", "ул. 'Тихая', 5", "\"\""};
    QTest::newRow("leading and trailing spaces")
        << Pupil{" Иванов", "Иван ", "  ", "", " 5А ", "Школа  1", "Тверь ", " ул. Мира", " "};
    QTest::newRow("all empty: empty texts, not missing values") << Pupil{};
}

void AddPageTest::typedPupil_storedExactlyFieldsEmptied()
{
    QFETCH(Pupil, pupil);
    start();
    typeFields(pupil);
    window_->click(form_->Button2);

    QCOMPARE(boxes_->texts(), QStringList{});
    // The map is keyed by №, so its last entry is the pupil with the highest number. Two were
    // there before, so the new one must be 3.
    const QMap<int, QStringList> rows = stored().rows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.lastKey(), 3);
    // Compared text for text, so a trimmed space, a doubled apostrophe or a lost quote fails here.
    QCOMPARE(rows.last(), QStringList(pupil.begin(), pupil.end()));
    for (QLineEdit *f : fields())
        QVERIFY2(f->text().isEmpty(), qPrintable(f->objectName()));
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3"}));
}

void AddPageTest::add_dropsSortAndShowsWholeRegister()
{
    start();
    window_->choosePage(form_->TabSheet4);
    window_->click(form_->RadioButton4);
    QCOMPARE(window_->shown(), (QStringList{"2", "1"}));
    window_->choosePage(form_->TabSheet1);
    window_->typeInto(form_->Edit2, QStringLiteral("Яковлев"));
    window_->click(form_->Button2);

    // This one message comes from the sort; the add itself said nothing.
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Сортировка по фамилии выполнена.")});
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3"}));
    // The view opens on its first row, not on the pupil just added.
    QCOMPARE(form_->ADOQuery1->currentRow(), 0);
    QCOMPARE(form_->ADOQuery1->sql(), QStringList{QStringLiteral("select * from BD")});
    // The button stays checked although the rows are back in the order of their numbers.
    QVERIFY(form_->RadioButton4->isChecked());
}

void AddPageTest::refusedPupil_fieldsKeptViewClosedUntilNextAdd()
{
    start();
    Pupil typed = kPetrov;
    // February has no 31st day, so the date is refused although its form is right.
    typed[3] = QStringLiteral("31.02.2010");
    typeFields(typed);
    window_->click(form_->Button2);

    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::Critical);
    QVERIFY2(boxes_->texts().first().contains(QStringLiteral("Дата рождения")), qPrintable(boxes_->texts().first()));
    for (int i = 0; i < 9; ++i)
        QCOMPARE(fields()[i]->text(), typed[std::size_t(i)]);
    // The query still holds the insert that failed, so it is no open view and the grid has no rows
    // to show.
    QVERIFY(!form_->ADOQuery1->isActive());
    QCOMPARE(window_->shown(), QStringList{});
    QVERIFY(form_->ADOQuery1->sqlText().startsWith(QStringLiteral("insert into BD")));
    QCOMPARE(stored().rows().size(), 2);

    // Corrected and sent again, the pupil is stored and the view opens.
    QTest::mouseClick(form_->Edit5, Qt::LeftButton);
    // Ctrl+A selects the refused date, so that typing replaces it. The other eight fields kept
    // their texts and are sent again as they are.
    QTest::keyClick(form_->Edit5, Qt::Key_A, Qt::ControlModifier);
    window_->type(QStringLiteral("28.02.2010"));
    window_->click(form_->Button2);
    QCOMPARE(boxes_->boxes().size(), 1);
    // Found under № 3: the refused attempt used up no number.
    QCOMPARE(stored().rows().value(3).at(3), QStringLiteral("28.02.2010"));
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3"}));
}

void AddPageTest::unstoredGridChange_discarded()
{
    start();
    // The row is changed in the grid but not left, so the change is still waiting when the pupil
    // is added. Neither the file nor the view opened again afterwards may contain it.
    window_->changeCurrentRow(QStringLiteral("Изменено"));
    window_->typeInto(form_->Edit2, QStringLiteral("Яковлев"));
    window_->click(form_->Button2);

    QCOMPARE(boxes_->texts(), QStringList{});
    QCOMPARE(stored().surnames(), (QStringList{"Петров", "Абрамова", "Яковлев"}));
    QCOMPARE(window_->shown(QStringLiteral("Фамилия")), (QStringList{"Петров", "Абрамова", "Яковлев"}));
}

PUPIL_GUI_TEST_MAIN(AddPageTest)
#include "tst_addpage.moc"

// A pupil's row changed in the window, in the grid or in the delete page's
// fields, while another desk changes the register, on the engine of the run:
// the change lands on the pupil the row shows or on nobody. When the № now
// holds another pupil (the register emptied and filled again), when another
// desk changed the same column or deleted the pupil, nothing is written and
// the row keeps what was typed until Esc; a column another desk did not
// touch is stored beside that desk's change.

#include "controls/DBEdit.h"
#include "data/schema/RegisterSchema.h"
#include "support/GuiTestMain.h"
#include "support/TestRegister.h"
#include "support/WindowTest.h"

namespace {

using Pupil = RegisterSchema::Pupil;

// The pupils the window reads, № 1 to 3.
const QList<Pupil> kShown = {
    {"Иванов", "Иван", "Ильич", "01.02.2011", "5А", "Школа № 1", "", "", ""},
    {"Сидорова", "Анна", "Павловна", "03.04.2011", "5А", "Школа № 1", "", "", ""},
    {"Кузнецова", "Мария", "Олеговна", "05.06.2010", "6Б", "Школа № 1", "", "", ""},
};
// The pupils another program puts under the same numbers: each shares with
// the one shown before what the window changes in the cases below (the
// class, an empty town, the first name, the surname).
const QList<Pupil> kRefilled = {
    {"Петров", "Иван", "Сергеевич", "07.08.2011", "5А", "Школа № 1", "", "", ""},
    {"Волков", "Пётр", "Андреевич", "09.10.2011", "5А", "Школа № 1", "", "", ""},
    {"Кузнецова", "Ольга", "Игоревна", "11.12.2010", "6Б", "Школа № 1", "", "", ""},
};

Params paramsOf(const Pupil &p)
{
    Params out;
    for (const QString &v : p)
        out.push_back(Param::fromText(v));
    return out;
}

int columnOf(const QString &field)
{
    const auto cols = RegisterSchema::columns();
    for (std::size_t c = 0; c < cols.size(); ++c)
        if (cols[c].name == field)
            return int(c);
    return -1;
}

} // namespace

class SharedGridTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void store_landsOnlyOnThePupilShown_data();
    void store_landsOnlyOnThePupilShown();

private:
    // Every row of the register as another desk reads it, by №, NULL as
    // "<NULL>".
    QList<QStringList> storedRows() const;
    // The register emptied and filled again by another program: other
    // pupils under the same numbers.
    void refill() const;
    // Types over a field of a row and leaves the row, as the user does.
    void change(int row, bool onPage, const QString &field, const QString &typed);
    void leaveRow(int row) const { window_->clickRow(row == 0 ? 1 : 0); }

    std::unique_ptr<TestRegister> reg_;
};

void SharedGridTest::init()
{
    reg_ = std::make_unique<TestRegister>();
    QVERIFY(reg_->isValid());
    auto e = reg_->open();
    for (const Pupil &p : kShown)
        e->execute(RegisterSchema::insertStatement(), paramsOf(p));
    setUpWindowTest();
}

void SharedGridTest::cleanup()
{
    tearDownWindowTest();
    reg_.reset();
}

QList<QStringList> SharedGridTest::storedRows() const
{
    const auto rows = reg_->open()->select(QStringLiteral("select * from BD order by №"), {});
    QList<QStringList> out;
    for (std::size_t r = 0; r < rows->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < rows->columnCount(); ++c)
            row << (rows->isNull(r, c) ? QStringLiteral("<NULL>") : rows->text(r, c));
        out << row;
    }
    return out;
}

void SharedGridTest::refill() const
{
    auto e = reg_->open();
    e->execute(QStringLiteral("delete from BD"), {});
    for (int i = 0; i < kRefilled.size(); ++i) {
        Params p = paramsOf(kRefilled[i]);
        p.insert(p.begin(), Param::fromInteger(i + 1));
        e->execute(RegisterSchema::insertWhole(true), p);
    }
}

void SharedGridTest::change(int row, bool onPage, const QString &field, const QString &typed)
{
    if (!onPage) {
        window_->focusGrid();
        window_->clickCell(row, field);
        window_->type(typed);
        leaveRow(row);
        return;
    }
    window_->clickRow(row);
    window_->choosePage(form_->TabSheet2);
    DBEdit *edit = field == u"Фамилия" ? form_->DBEdit1 : form_->DBEdit2;
    QCOMPARE(edit->dataField(), field);
    QTest::mouseClick(edit, Qt::LeftButton);
    window_->key(Qt::Key_A, Qt::ControlModifier);
    window_->type(typed);
    window_->key(Qt::Key_Tab); // the text goes into the row
    leaveRow(row);
}

void SharedGridTest::store_landsOnlyOnThePupilShown_data()
{
    QTest::addColumn<bool>("refilled");   // the register emptied and filled again meanwhile
    QTest::addColumn<QString>("otherSql"); // or what another desk did meanwhile
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("onPage"); // typed into the delete page's field, not the grid
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // what the box says; empty when stored

    const QString another = QStringLiteral("в реестре теперь другой ученик");
    const QString none;
    QTest::newRow("another pupil under the №, in the same class")
        << true << none << 1 << false << "Класс" << "6Б" << another;
    QTest::newRow("another pupil under the №, an empty field filled")
        << true << none << 1 << false << "Город" << "Тула" << another;
    QTest::newRow("another pupil under the №, of the same first name")
        << true << none << 0 << false << "Имя" << "Илья" << another;
    QTest::newRow("another pupil under the №, the delete page's surname")
        << true << none << 2 << true << "Фамилия" << "Кузнецова-Орлова" << another;
    QTest::newRow("another pupil under the №, the delete page's first name")
        << true << none << 0 << true << "Имя" << "Илья" << another;

    QTest::newRow("another desk changed another column") << false << "update BD set Город = 'Тула' where № = 2" << 1
                                                         << false << "Класс" << "6Б" << none;
    QTest::newRow("another desk changed another column, the delete page's first name")
        << false << "update BD set Класс = '7В' where № = 1" << 0 << true << "Имя" << "Илья" << none;
    QTest::newRow("another desk changed the same column") << false << "update BD set Класс = '5Б' where № = 2" << 1
                                                          << false << "Класс" << "6Б"
                                                          << "уже изменена другой программой";
    QTest::newRow("another desk changed the same surname")
        << false << "update BD set Фамилия = 'Сидорова-Волкова' where № = 2" << 1 << false << "Фамилия" << "Петрова"
        << "уже изменена другой программой";
    // Told from another pupil by nothing but its name, a corrected name is
    // taken for one, as by a delete.
    QTest::newRow("another desk corrected the surname") << false
                                                        << "update BD set Фамилия = 'Сидорова-Волкова' where № = 2"
                                                        << 1 << false << "Класс" << "6Б" << another;
    QTest::newRow("another desk deleted the pupil")
        << false << "delete from BD where № = 2" << 1 << false << "Класс" << "6Б" << "удалена другой программой";
}

void SharedGridTest::store_landsOnlyOnThePupilShown()
{
    QFETCH(bool, refilled);
    QFETCH(QString, otherSql);
    QFETCH(int, row);
    QFETCH(bool, onPage);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    openWindowOn(reg_->connectionString());
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3"}));
    if (refilled)
        refill();
    else
        reg_->otherDesk(otherSql);
    const QList<QStringList> elsewhere = storedRows();
    const QString shown = window_->cell(row, field);
    boxes_->clear();

    change(row, onPage, field, typed);
    if (refusal.isEmpty()) {
        QCOMPARE(boxes_->texts(), QStringList{});
        QCOMPARE(window_->currentRow(), row == 0 ? 1 : 0);
        QList<QStringList> expected = elsewhere;
        expected[row][columnOf(field)] = typed;
        QCOMPARE(storedRows(), expected);
        return;
    }
    QCOMPARE(boxes_->boxes().size(), 1);
    const QString text = boxes_->texts().first();
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::Critical);
    QVERIFY2(text.contains(refusal), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("№ %1").arg(row + 1)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("изменение не сохранено")), qPrintable(text));
    QCOMPARE(storedRows(), elsewhere);

    // The row keeps what was typed; leaving it again is refused again.
    QCOMPARE(window_->currentRow(), row);
    QCOMPARE(window_->cell(row, field), typed);
    QCOMPARE(window_->mark(row), IndicatorHeader::Mark::Editing);
    if (onPage)
        QCOMPARE((field == u"Фамилия" ? form_->DBEdit1 : form_->DBEdit2)->text(), typed);
    leaveRow(row);
    QCOMPARE(boxes_->boxes().size(), 2);
    QCOMPARE(window_->currentRow(), row);
    QCOMPARE(window_->cell(row, field), typed);

    // Esc drops it: the row shows what was read, and is left at once.
    window_->key(Qt::Key_Escape);
    QCOMPARE(window_->cell(row, field), shown);
    QCOMPARE(window_->mark(row), IndicatorHeader::Mark::Arrow);
    leaveRow(row);
    QCOMPARE(window_->currentRow(), row == 0 ? 1 : 0);
    QCOMPARE(boxes_->boxes().size(), 2);
    QCOMPARE(storedRows(), elsewhere);
}

PUPIL_GUI_TEST_MAIN(SharedGridTest)
#include "tst_sharedgrid.moc"

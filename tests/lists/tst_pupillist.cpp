// What a list holds: the pupils of the register or of one class, in the
// order the sort page gives, on every engine; the view as the grid shows
// it; and a title that says what was listed.

#include "data/schema/RegisterSchema.h"
#include "lists/PupilList.h"
#include "support/Desk.h"
#include "support/TestRegister.h"

#include <QTest>

namespace {

// Фамилия, Имя, Отчество, Класс of each pupil; "<NULL>" for none.
using Pupils = QList<QStringList>;

// Rows go in one by one in list order, and the tests count on the register numbering them from 1
// in that order: the "3" they expect under № is the third entry of kPupils. Columns not named in
// the insert, such as Адрес, stay NULL.
void addPupils(const TestRegister &reg, const Pupils &pupils)
{
    auto e = reg.open();
    // An empty string is passed on as text, not as NULL, so the two can be told apart when the
    // list is read back.
    auto value = [](const QString &v) { return v == QLatin1String("<NULL>") ? Param::null() : Param::fromText(v); };
    for (const QStringList &p : pupils)
        e->execute(QStringLiteral("insert into BD (Фамилия, Имя, Отчество, Класс) values (?, ?, ?, ?)"),
                   {value(p[0]), value(p[1]), value(p[2]), value(p[3])});
}

// One column of the list, NULL as "<NULL>".
QStringList column(const PupilList &list, const QString &title)
{
    // Stays -1 when no column has this title. Each row then reads "<NULL>", so a missing column
    // looks the same as one holding only NULLs.
    int col = -1;
    for (int c = 0; c < list.columnCount(); ++c)
        if (list.columns()[std::size_t(c)].title == title)
            col = c;
    QStringList out;
    // The test for col < 0 comes first so that isNull and text are not called with -1.
    for (int r = 0; r < list.rowCount(); ++r)
        out << (col < 0 || list.isNull(r, col) ? QStringLiteral("<NULL>") : list.text(r, col));
    return out;
}

QStringList titles(const PupilList &list)
{
    QStringList out;
    for (const PupilList::Column &c : list.columns())
        out << c.title;
    return out;
}

// Each entry is there for a tie or an edge: two Петров Иван differ only by patronymic, 7а and 7А
// only by letter case, Ё must sort near Е, and one patronymic is NULL while another is empty.
// Expected numbers are positions in this list, so add new pupils at the end and extend the
// expected results.
const Pupils kPupils = {
    {"Петров", "Иван", "Сергеевич", "10А"},   {"Абрамова", "Анна", "<NULL>", "2Б"},
    {"Петров", "Иван", "Андреевич", "1А"},    {"Петров", "Глеб", "Ильич", "7а"},
    {"Ёлкин", "Олег", "Петрович", "7А"},      {"Егоров", "Лев", "", "11В"},
};

} // namespace

// Lets a ViewRequest travel through a test data column; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(ViewRequest)

class PupilListTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row.
    void fromRegister_orderAndClass_data();
    void fromRegister_orderAndClass();
    void fromRegister_everyColumnNullKeptApart();
    void fromView_asTheGridShowsIt();
    void titleFor_saysWhatIsListed_data();
    void titleFor_saysWhatIsListed();
};

void PupilListTest::fromRegister_orderAndClass_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("sortColumn");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("numbers");
    // Абрамова, Егоров, Ёлкин, then Глеб before the two Иван, whose patronymics put Андреевич (3)
    // ahead of Сергеевич (1). By bare character code Ёлкин would come first.
    QTest::newRow("surname, then name, then patronymic")
        << "" << "" << "Список учеников" << QStringList{"2", "6", "5", "4", "3", "1"};
    // The leading number counts as a number: 1А, 2Б, 7а, 7А, 10А, 11В. Compared as text, 10А would
    // precede 2Б.
    QTest::newRow("by class as a school counts")
        << "" << "Класс" << "Список учеников по классу" << QStringList{"3", "2", "4", "5", "1", "6"};
    QTest::newRow("by number") << "" << "№" << "Список учеников по номеру" << QStringList{"1", "2", "3", "4", "5", "6"};
    // Both 7а and 7А match, Ёлкин (5) before Петров (4), while the title keeps the class as it was
    // asked for.
    QTest::newRow("one class, letter case aside")
        << "7а" << "" << "Список учеников — класс 7а" << QStringList{"5", "4"};
    // The same two pupils turn round, since Глеб (4) precedes Олег (5).
    QTest::newRow("one class, by name") << "7А" << "Имя" << "Список учеников по имени — класс 7А"
                                        << QStringList{"4", "5"};
    QTest::newRow("a class without pupils") << "12Я" << "" << "Список учеников — класс 12Я" << QStringList{};
}

void PupilListTest::fromRegister_orderAndClass()
{
    QFETCH(QString, className);
    QFETCH(QString, sortColumn);
    QFETCH(QString, title);
    QFETCH(QStringList, numbers);
    // A fresh register for each data row, so numbering starts again at 1.
    TestRegister reg;
    QVERIFY(reg.isValid());
    addPupils(reg, kPupils);
    // Nothing here holds on to what open() returns, yet the list is read afterwards, so it must
    // not depend on the connection.
    const PupilList list = PupilLists::fromRegister(*reg.open(), className, sortColumn);
    QCOMPARE(list.title(), title);
    QCOMPARE(column(list, "№"), numbers);
    QCOMPARE(list.columnCount(), int(RegisterSchema::kColumnCount));
}

void PupilListTest::fromRegister_everyColumnNullKeptApart()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    addPupils(reg, kPupils);
    // Only Абрамова is in 2Б, so each column below has exactly one value.
    const PupilList list = PupilLists::fromRegister(*reg.open(), QStringLiteral("2Б"));
    QStringList expected;
    for (const RegisterSchema::Column &c : RegisterSchema::columns())
        expected << c.name;
    QCOMPARE(titles(list), expected);
    QCOMPARE(list.columns().front().width, RegisterSchema::numberColumn().gridWidth);
    QVERIFY(list.columns().front().isNumber);
    QVERIFY(!list.columns()[1].isNumber);
    QCOMPARE(column(list, "Отчество"), QStringList{"<NULL>"});
    QCOMPARE(column(list, "Адрес"), QStringList{"<NULL>"});
    const PupilList egorov = PupilLists::fromRegister(*reg.open(), QStringLiteral("11В"));
    QCOMPARE(column(egorov, "Отчество"), QStringList{""});
}

void PupilListTest::fromView_asTheGridShowsIt()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    addPupils(reg, kPupils);
    Desk desk(reg);
    // Sorted by class, the first row is Петров Иван Андреевич of 1А and the second is Абрамова of
    // 2Б; the row checks below rely on this.
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Класс")));
    // The user moved Класс before Фамилия and widened it.
    const std::vector<PupilLists::ShownColumn> shown = {{"№", 20}, {"Класс", 200}, {"Фамилия", 139}, {"Отчество", 90}};
    // The current row's change, not stored yet, is listed as typed.
    QVERIFY(desk.view.edit());
    // The edit falls on the current row, which after the requery is the first one.
    desk.view.setFieldText(desk.column("Фамилия"), QStringLiteral("Петрова"));
    PupilList list = PupilLists::fromView(desk.view, shown);
    QCOMPARE(list.title(), QStringLiteral("Список учеников по классу"));
    // Titles follow the order of shown, and columns absent from it, such as Имя, are left out.
    QCOMPARE(titles(list), (QStringList{"№", "Класс", "Фамилия", "Отчество"}));
    QCOMPARE(list.columns()[1].width, 200);
    QCOMPARE(column(list, "Класс"), (QStringList{"1А", "2Б", "7а", "7А", "10А", "11В"}));
    QCOMPARE(column(list, "Фамилия").first(), QStringLiteral("Петрова"));
    QCOMPARE(column(list, "Отчество").at(1), QStringLiteral("<NULL>"));

    // A new row nothing was typed into is not a pupil.
    desk.view.cancel();
    // The edit was cancelled first, so the first surname must be Петров again below. The new row
    // goes in among the pupils rather than at the end, which shows that skipping it loses none of
    // those after it.
    desk.view.insertRow(2);
    list = PupilLists::fromView(desk.view, shown);
    QCOMPARE(list.rowCount(), 6);
    QCOMPARE(column(list, "Фамилия").first(), QStringLiteral("Петров"));
    // The rows after it are listed in their order all the same.
    QCOMPARE(column(list, "Класс"), (QStringList{"1А", "2Б", "7а", "7А", "10А", "11В"}));
}

void PupilListTest::titleFor_saysWhatIsListed_data()
{
    QTest::addColumn<ViewRequest>("request");
    QTest::addColumn<QString>("title");
    QTest::newRow("every pupil") << ViewRequest::allPupils() << "Список учеников";
    // A statement has no sort or search to name, so it gets the same plain title as the whole
    // register.
    QTest::newRow("a statement of its own") << ViewRequest::statement() << "Список учеников";
    QTest::newRow("a sort") << ViewRequest::orderedBy("Фамилия") << "Список учеников по фамилии";
    QTest::newRow("a sort by school") << ViewRequest::orderedBy("Школа") << "Список учеников по школе";
    // A match on Класс is titled as a class list; matches on the other fields below are titled as
    // searches, with the value in quotes.
    QTest::newRow("a class") << ViewRequest::matching("Класс", "7А") << "Список учеников — класс 7А";
    QTest::newRow("a surname") << ViewRequest::matching("Фамилия", "Иванов")
                               << "Список учеников — поиск по фамилии: «Иванов»";
    QTest::newRow("a name") << ViewRequest::matching("Имя", "Анна") << "Список учеников — поиск по имени: «Анна»";
}

void PupilListTest::titleFor_saysWhatIsListed()
{
    QFETCH(ViewRequest, request);
    QFETCH(QString, title);
    QCOMPARE(PupilLists::titleFor(request), title);
}

// Runs without a GUI application, so these tests must not create widgets.
QTEST_GUILESS_MAIN(PupilListTest)
#include "tst_pupillist.moc"

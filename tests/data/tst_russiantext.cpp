// Russian text on every engine: the sort statements order as a Russian
// dictionary does, and a search ignores the case of Cyrillic and Latin
// letters and nothing else. The same table of cases runs on each engine.

#include "data/view/RecordView.h"
#include "data/rows/RussianText.h"
#include "support/Desk.h"
#include "support/TestRegister.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// Gives one column in the order the view shows it. NULL is written as "<NULL>", so a test can tell
// it from an empty text, and the helpers that store values read the same mark.
QStringList column(RecordView &view, const QString &name)
{
    QStringList out;
    const int c = view.columnIndex(name);
    for (int r = 0; r < view.rowCount(); ++r)
        out << (view.isNull(r, c) ? QStringLiteral("<NULL>") : view.text(r, c));
    return out;
}

// Adds the pupils in the order given, so on a new register they are numbered from 1. A "<NULL>"
// surname is left out of the insert, and so is the class; the others all get class 7Б, which the
// second search of search_ignoresLetterCaseOnly counts.
void addSurnames(const TestRegister &reg, const QStringList &surnames)
{
    auto e = reg.open();
    for (const QString &s : surnames) {
        if (s == QLatin1String("<NULL>"))
            e->execute(QStringLiteral("insert into BD (Имя) values ('x')"), {});
        else
            e->execute(QStringLiteral("insert into BD (Фамилия, Класс) values (?, ?)"),
                       {Param::fromText(s), Param::fromText(QStringLiteral("7Б"))});
    }
}

// One pupil for each value, in the given column; "<NULL>" leaves it empty.
void addValues(const TestRegister &reg, const QString &column, const QStringList &values)
{
    auto e = reg.open();
    // A placeholder can bind a value but not a column name, so the name is put into the text in
    // brackets. Фамилия is already filled with 'x', so the column passed in must be a different
    // one.
    for (const QString &v : values)
        e->execute(QStringLiteral("insert into BD (Фамилия, [%1]) values ('x', ?)").arg(column),
                   {v == QLatin1String("<NULL>") ? Param::null() : Param::fromText(v)});
}

} // namespace

class RussianTextTest : public QObject {
    Q_OBJECT

private slots:
    void sort_likeADictionary_data();
    void sort_likeADictionary();
    void sort_byNumberAsNumbers();
    void sort_numbersInsideTextAsNumbers_data();
    void sort_numbersInsideTextAsNumbers();
    void search_ignoresLetterCaseOnly_data();
    void search_ignoresLetterCaseOnly();
    void searchIndex_findsEverySpelling_data();
    void searchIndex_findsEverySpelling();
    void otherSqlitePrograms_canStillWrite();
};

void RussianTextTest::sort_likeADictionary_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("sorted");
    // Ё ranks with Е and the next letter decides: Егоров, Ёлкин, Ершов follow г, л, р. Ordered by
    // code point, Ё would come before А and Ёлкин would be first.
    QTest::newRow("Ё among the Е words")
        << QStringList{"Ершов", "Абрамов", "Ёлкин", "Фомин", "Егоров", "Фёдоров"}
        << QStringList{"Абрамов", "Егоров", "Ёлкин", "Ершов", "Фёдоров", "Фомин"};
    QTest::newRow("case does not split the order")
        << QStringList{"Петров", "иванов", "Жуков", "Иванов", "ИВАНОВА"}
        << QStringList{"Жуков", "иванов", "Иванов", "ИВАНОВА", "Петров"};
    QTest::newRow("Latin in its own order") << QStringList{"Smith", "adams", "Brown", "Zoe"}
                                            << QStringList{"adams", "Brown", "Smith", "Zoe"};
    // The place of NULL is fixed for every engine. Left to itself, PostgreSQL puts NULL last in
    // ascending order and SQLite puts it first.
    QTest::newRow("no surname and an empty one first")
        << QStringList{"Белов", "", "<NULL>", "Абрамов"} << QStringList{"<NULL>", "", "Абрамов", "Белов"};
    QTest::newRow("equal values keep the table's order") << QStringList{"Орлов", "Орлов", "Орлов"}
                                                         << QStringList{"Орлов", "Орлов", "Орлов"};
}

void RussianTextTest::sort_likeADictionary()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, sorted);
    TestRegister reg;
    QVERIFY(reg.isValid());
    addSurnames(reg, stored);
    Desk v(reg);
    v.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QCOMPARE(column(v.view, "Фамилия"), sorted);
    // Three equal surnames look the same in any order, so for this row the numbers are compared as
    // well.
    if (QTest::currentDataTag() == QLatin1String("equal values keep the table's order"))
        QCOMPARE(column(v.view, "№"), (QStringList{"1", "2", "3"}));
}

void RussianTextTest::sort_byNumberAsNumbers()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(12);
    // Leaves № 2 to 12, so index 8 is № 10. Sorted as text, 10, 11 and 12 would come before 2 and
    // the first check would fail.
    reg.otherDesk(QStringLiteral("delete from BD where № = 1"));
    Desk v(reg);
    v.requery(ViewRequest::orderedBy(QStringLiteral("№")));
    QCOMPARE(column(v.view, "№").first(), QStringLiteral("2"));
    QCOMPARE(column(v.view, "№").last(), QStringLiteral("12"));
    QCOMPARE(column(v.view, "№").at(8), QStringLiteral("10"));
}

void RussianTextTest::sort_numbersInsideTextAsNumbers_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("sorted");
    // A run of digits counts as one number, so 9В comes before 10А. Compared character by
    // character, 10А would even come before 1Б, as the digit 0 sorts before letters.
    QTest::newRow("classes as a school counts them")
        << "Класс" << QStringList{"11А", "10Б", "1Б", "2А", "10А", "9В", "1А", "11Б", "<NULL>", ""}
        << QStringList{"<NULL>", "", "1А", "1Б", "2А", "9В", "10А", "10Б", "11А", "11Б"};
    QTest::newRow("letter case of a class does not split it")
        << "Класс" << QStringList{"10а", "2б", "2А", "10А"} << QStringList{"2А", "2б", "10а", "10А"};
    QTest::newRow("schools by their number")
        << "Школа" << QStringList{"Школа № 100", "Школа № 2", "Гимназия № 1", "Школа № 10", "школа № 1"}
        << QStringList{"Гимназия № 1", "школа № 1", "Школа № 2", "Школа № 10", "Школа № 100"};
    QTest::newRow("houses in an address")
        << "Адрес" << QStringList{"ул. Мира, д. 10", "ул. Мира, д. 9", "ул. Ёлочная, д. 2", "ул. Мира, д. 100"}
        << QStringList{"ул. Ёлочная, д. 2", "ул. Мира, д. 9", "ул. Мира, д. 10", "ул. Мира, д. 100"};
    QTest::newRow("names keep their dictionary order")
        << "Имя" << QStringList{"Ёсиф", "Егор", "елена", "Евгений", "Юрий"}
        << QStringList{"Евгений", "Егор", "елена", "Ёсиф", "Юрий"};
}

void RussianTextTest::sort_numbersInsideTextAsNumbers()
{
    QFETCH(QString, column);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, sorted);
    TestRegister reg;
    QVERIFY(reg.isValid());
    addValues(reg, column, stored);
    Desk v(reg);
    v.requery(ViewRequest::orderedBy(column));
    // The fetched variable column hides the function of that name, so the function is reached
    // through the global scope.
    QCOMPARE(::column(v.view, column), sorted);
}

void RussianTextTest::search_ignoresLetterCaseOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    const QStringList all = {"Иванов", "иванов", "ИВАНОВ", "Ёлкин", "Елкин", "Smith", " Иванов", "Иванова", "Ив%"};
    QTest::newRow("Cyrillic, as stored") << "Иванов" << QStringList{"Иванов", "иванов", "ИВАНОВ"};
    QTest::newRow("Cyrillic, lower case") << "иванов" << QStringList{"Иванов", "иванов", "ИВАНОВ"};
    QTest::newRow("Cyrillic, upper case") << "ИВАНОВ" << QStringList{"Иванов", "иванов", "ИВАНОВ"};
    QTest::newRow("Ё folds to ё") << "ёлкин" << QStringList{"Ёлкин"};
    QTest::newRow("Е and Ё stay apart") << "Елкин" << QStringList{"Елкин"};
    QTest::newRow("Latin") << "SMITH" << QStringList{"Smith"};
    QTest::newRow("no trimming") << " иванов" << QStringList{" Иванов"};
    QTest::newRow("no prefix matching") << "Иван" << QStringList{};
    // The percent sign is an ordinary character here: the search finds the one surname written
    // "Ив%" and not everything that begins with "Ив".
    QTest::newRow("no wildcards") << "Ив%" << QStringList{"Ив%"};
}

void RussianTextTest::search_ignoresLetterCaseOnly()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    TestRegister reg;
    QVERIFY(reg.isValid());
    addSurnames(reg, {"Иванов", "иванов", "ИВАНОВ", "Ёлкин", "Елкин", "Smith", " Иванов", "Иванова", "Ив%"});
    Desk v(reg);
    v.requery(ViewRequest::matching(QStringLiteral("Фамилия"), typed));
    QCOMPARE(column(v.view, "Фамилия"), found);
    // The class column is searched the same way.
    v.requery(ViewRequest::matching(QStringLiteral("Класс"), QStringLiteral("7б")));
    // addSurnames() gave all nine pupils the class 7Б, so the lower-case 7б must find every one.
    QCOMPARE(v.view.rowCount(), 9);
}

void RussianTextTest::searchIndex_findsEverySpelling_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    const auto row = [](const char *typed, std::initializer_list<const char *> found) {
        QStringList f;
        for (const char *t : found)
            f << QString::fromUtf8(t);
        QTest::newRow(typed) << QString::fromUtf8(typed) << f;
    };
    // Two letters with two cases each give four spellings. They are listed in code point order,
    // capitals first, because the query sorts by the plain column.
    row("Ёж", {"ЁЖ", "Ёж", "ёЖ", "ёж"});
    row("7б", {"7Б", "7б"});
    row("smith-иванов", {"SMITH-ИВАНОВ", "Smith-Иванов"});
    row("\xF0\x9F\x98\x80x", {"\xF0\x9F\x98\x80X", "\xF0\x9F\x98\x80x"});
    // In ASCII the brackets [ and { differ by the same bit as a capital and its small letter.
    // Folding must change letters only, so the stored "z@{" must not be found.
    row("z@[", {"Z@["});
    row("", {""});
    row("日本語", {"日本語"});
}

// The index any SQLite program keeps holds the first characters as they
// are written; the search must look up every way of writing them, and
// find nothing more than the folded comparison allows.
void RussianTextTest::searchIndex_findsEverySpelling()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.db"));
    // SQLite takes a file of no length for an empty database, so creating it first gives the
    // engine a file to open.
    QFile(path).open(QIODevice::WriteOnly);
    SqliteEngine file(path);
    file.connect();
    const QString v = QStringLiteral("v");
    file.execute(QStringLiteral("create table t (v text)"), {});
    // SQLite uses an index on an expression only if the query contains the same expression, so the
    // index and the search condition both come from the engine.
    file.execute(QStringLiteral("create index t_search on t (%1)").arg(file.searchIndexExpression(v)), {});
    for (const char *t : {"Ёж", "ЁЖ", "ёж", "ёЖ", "Еж", "Ёжик", "7Б", "7б", "7В", "17б", "SMITH-ИВАНОВ", "Smith-Иванов",
                          "Smith-Иванова", "\xF0\x9F\x98\x80X", "\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x81x", "Z@[",
                          "z@{", "", "日本語", "日本"})
        file.execute(QStringLiteral("insert into t values (?)"), {Param::fromText(QString::fromUtf8(t))});
    // A NULL must not be found by any search, the one for an empty text included.
    file.execute(QStringLiteral("insert into t values (null)"), {});
    const QString query = QStringLiteral("select v from t where %1 order by v").arg(file.searchCondition(v));
    const auto s = file.select(query, file.searchValues(typed));
    QStringList got;
    for (std::size_t r = 0; r < s->rowCount(); ++r)
        got << s->text(r, 0);
    QCOMPARE(got, found);
    // The right rows could also come from reading the whole table. The query plan has to name the
    // index, and its description is the last column.
    const auto plan = file.select(QStringLiteral("explain query plan ") + query, file.searchValues(typed));
    QVERIFY2(plan->text(0, plan->columnCount() - 1).contains(QLatin1String("USING INDEX t_search")),
             qPrintable(plan->text(0, plan->columnCount() - 1)));
}

void RussianTextTest::otherSqlitePrograms_canStillWrite()
{
    if (TestRegister::onPostgres())
        QSKIP("concerns the SQLite file only");
    // A missing tool fails the test rather than skipping it, so a run cannot pass without having
    // tried another program.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    QVERIFY2(!tool.isEmpty(), "the sqlite3 tool is not installed");
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(3);
    reg.open(); // opening adds what the program keeps in the file
    QProcess p;
    // A program without this one's own functions and collations must still insert, update, delete
    // and sort. An index or trigger that called for one of them would make these statements fail.
    p.start(tool, {reg.connectionString(), QStringLiteral("insert into BD (Фамилия) values ('Тест'); "
                                                           "update BD set Фамилия = 'Тест2' where № = 1; "
                                                           "delete from BD where № = 2; "
                                                           "select Фамилия from BD order by Фамилия;")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(p.readAllStandardError().isEmpty(), "the sqlite3 tool failed");
    Desk v(reg);
    v.requery(ViewRequest::matching(QStringLiteral("Фамилия"), QStringLiteral("тест")));
    // Only the inserted Тест matches. The pupil renamed to Тест2 must not, since the search
    // compares the whole value and not its beginning.
    QCOMPARE(v.view.rowCount(), 1);
}

QTEST_GUILESS_MAIN(RussianTextTest)
#include "tst_russiantext.moc"

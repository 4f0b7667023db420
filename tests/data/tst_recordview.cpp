// The record view as the window and its pages drive it: statements changed
// and run in the program's sequences, and the current row's unstored change
// stored, discarded or refused, checked against what the register holds.
// Run once per engine (PUPIL_TEST_ENGINE); another desk on a connection of
// its own reads back what was stored and plays the other program. The cases
// about the register file itself run on SQLite only.

#include "data/view/Connection.h"
#include "data/schema/DbError.h"
#include "data/view/RecordView.h"
#include "data/view/Sequences.h"
#include "data/view/ViewReading.h"
#include "data/schema/LongWork.h"
#include "data/rows/RussianText.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "support/OwnServer.h"
#include "support/TestRegister.h"
#include "support/WorkDir.h"
#include "platform/Files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cstdio>
#include <optional>

// Each case builds its own Register, which fills a fresh register over a short-lived connection
// and then points a closed view at it, so cases share only the server started in initTestCase and
// the process's working folder. A case takes a picture of the register, drives the view, and
// compares both what the view shows and what a separate connection reads back. Refusals arrive as
// DbError, which failureOf turns into text so that a case can go on and check that the view and
// the register kept their state. The metatype declaration lets Param travel in a QVariant, as the
// test data needs.
Q_DECLARE_METATYPE(Param)

namespace {

// Spelled with a blank before "from", unlike the "select *from BD" that Register sets. Cases use
// both spellings, and both must open.
const QString kSelectAll = QStringLiteral("select * from BD");
const char kFileOnly[] = "about the register file itself; a register on a server has no file";

// Moves into a folder for as long as it lives.
class InFolder {
public:
    // The old folder is taken in the initializer list, before the body changes it; the other way
    // round, the destructor would "return" to the new folder.
    explicit InFolder(const QString &folder) : previous_(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~InFolder() { QDir::setCurrent(previous_); }
    // A copy would restore the folder a second time when it died, possibly after someone else had
    // moved on.
    InFolder(const InFolder &) = delete;
    InFolder &operator=(const InFolder &) = delete;

private:
    QString previous_;
};

// Rows and columns keep the snapshot's order, so comparing two results with QCOMPARE checks the
// order as well as the values. Numbers become text too: № 1 is compared as "1".
QList<QVariantList> rowsOf(const Snapshot &s)
{
    QList<QVariantList> out;
    for (std::size_t r = 0; r < s.rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < s.columnCount(); ++c)
            row << (s.isNull(r, c) ? QVariant() : QVariant(s.text(r, c)));
        out << row;
    }
    return out;
}

// A register of three known pupils, opened as the program opens it: an
// SQLite register by its name in the working folder, a server's by its
// URI. Отчество is NULL in every row.
struct Register {
    // The order of the members matters, as they are destroyed in reverse: the view first, then the
    // connection it points to, then the working folder is left, and the register itself goes last.
    TestRegister reg{UnsharedServer::uri()};
    std::optional<InFolder> here;
    Connection connection;
    RecordView view{&connection};

    // Takes 0 to 3 pupils, as the table below has three entries and is indexed without a check.
    // The view is left closed, so a case can take stored() before anything is opened.
    explicit Register(int pupils = 3)
    {
        if (!reg.isValid())
            return;
        // The order fixes the numbers the cases rely on: № 1 Сидоров, № 2 Алексеева, № 3 Борисов.
        // It is deliberately not alphabetical: sorting by surname gives 2, 3, 1, so a sort that
        // did nothing would show. By class (5А, 6Б, 7В) the order stays 1, 2, 3.
        const QStringList rows[] = {{"Сидоров", "Пётр", "01.09.2012", "5А"},
                                    {"Алексеева", "Анна", "15.03.2011", "6Б"},
                                    {"Борисов", "Борис", "30.11.2010", "7В"}};
        try {
            // Lives only inside the try block, so the connection that filled the register is gone
            // before the view's connection is set up.
            auto other = reg.open();
            for (int i = 0; i < pupils; ++i)
                other->execute(QStringLiteral("insert into BD (Фамилия, Имя, [Дата рождения], Класс) values (?, ?, ?, ?)"),
                               {Param::fromText(rows[i][0]), Param::fromText(rows[i][1]),
                                Param::fromText(rows[i][2]), Param::fromText(rows[i][3])});
        } catch (const DbError &e) {
            // A constructor cannot stop the case that runs it. qFail records the failure but
            // returns, so this flag makes isValid() false and the case ends at its own QVERIFY.
            failed_ = true;
            QTest::qFail(qPrintable(QStringLiteral("the pupils of the test were not stored: ") + e.text()), __FILE__,
                         __LINE__);
            return;
        }
        if (TestRegister::onPostgres()) {
            connection.setConnectionString(reg.connectionString());
        } else {
            const QFileInfo file(reg.connectionString());
            // The connection string below is a bare file name, so the register's folder has to be
            // the current one before the first statement and for as long as the connection is
            // used.
            here.emplace(file.absolutePath());
            connection.setConnectionString(file.fileName());
        }
        view.setLoading(true);
        view.setSql(QStringLiteral("select *from BD"));
        view.setLoading(false);
    }

    // Both parts are needed: the register may have been created while storing its pupils failed.
    bool isValid() const { return reg.isValid() && !failed_; }
    // Cases also use this index on the rows of storedRows(), which works because "select *" and
    // BD.* give the columns in the same order. It needs an open view; the case with a closed view
    // does without it.
    int col(const QString &name) const { return view.columnIndex(name); }

    // Reads the rows as the view shows them, so a new row that is not stored yet is counted too.
    QStringList surnames() const
    {
        QStringList s;
        for (int r = 0; r < view.rowCount(); ++r)
            s << view.text(r, col(QStringLiteral("Фамилия")));
        return s;
    }

    // What the register holds, read by another desk on a connection of its
    // own: NULL as an invalid QVariant, anything else as its text, so that
    // NULL and '' stay apart in comparisons. The table's order is the
    // server's own (select BD.* is no sort statement the engine orders).
    QList<QVariantList> rows(const QString &sql, const Params &params = {}) const
    {
        // A new connection for each call sees what was really committed, not what the view's
        // connection has pending. The engine and its result are temporaries that live until the
        // end of this full expression, by when rowsOf has copied everything.
        return rowsOf(*reg.open()->select(sql, params));
    }
    QList<QVariantList> storedRows(const QString &columns = QStringLiteral("BD.*")) const
    {
        // Ordering by number makes positions predictable: while no pupil is deleted, entry 0 is №
        // 1 and entry 1 is № 2, the same as the rows of an unsorted view.
        return rows(QStringLiteral("select %1 from BD order by №").arg(columns));
    }
    // An invalid QVariant comes back both when the value is NULL and when no such row exists, so a
    // case that must tell the two apart has to look at the rows as well.
    QVariant storedValue(int number, const QString &column) const
    {
        // The brackets let a column name hold a blank, as in [Дата рождения].
        const QList<QVariantList> r =
            rows(QStringLiteral("select [%1] from BD where № = ?").arg(column), {Param::fromInteger(number)});
        return r.isEmpty() ? QVariant() : r.first().first();
    }

    // Everything stored, for checking that nothing was written: the rows
    // with what shows a write even of the same values — each row's version
    // on a server, the bytes of an SQLite file.
    QList<QVariantList> stored() const
    {
        // In PostgreSQL xmin is the transaction that wrote this version of the row, so an update
        // to equal values still changes it. The extra first column shifts the others by one:
        // compare this result only with another stored(), and do not index it with col().
        if (TestRegister::onPostgres())
            return storedRows(QStringLiteral("cast(xmin as text) as version, BD.*"));
        QList<QVariantList> s = storedRows();
        QFile f(reg.connectionString());
        // The hash is added as one more row of a single value, so on SQLite the size of the result
        // is the number of pupils plus one.
        if (f.open(QIODevice::ReadOnly))
            s << QVariantList{QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())};
        return s;
    }

private:
    bool failed_ = false;
};

// Gives the message of a DbError, or an empty string when the call went through, so cases test
// isEmpty() for success. Any other exception passes on and fails the case.
QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const DbError &e) {
        return e.text();
    }
    return {};
}

} // namespace

// Qt Test runs the slots in the order they are declared and feeds a case from the slot of the same
// name ending in _data. If initTestCase fails, no case runs. A new case has to be declared among
// these slots, or it is not run.
class RecordViewTest : public QObject {
    Q_OBJECT

private slots:
    // On a server of the program's own: its cases see registers unchanged.
    void initTestCase() { QVERIFY2(UnsharedServer::start(), "the test's own server did not start"); }
    void cleanupTestCase() { UnsharedServer::stop(); }
    // statements
    void requery_closeClearAddOpen();
    void commandAndReset_data();
    void commandAndReset();
    void sqlText_everyLineEndsWithBreak_data();
    void sqlText_everyLineEndsWithBreak();
    void sqlChange_closesOpenViewUnlessLoading_data();
    void sqlChange_closesOpenViewUnlessLoading();
    void failedOpenOrCommand_viewClosedStatementKept();
    void missingFile_eachOpenFailsUntilFileIsBack();
    void fileGoneWhileOpen_nameOpenedAfresh_data();
    void fileGoneWhileOpen_nameOpenedAfresh();

    // the current row's unstored change
    void edit_storesOnlyTypedColumn();
    void unstoredChange_discarded_data();
    void unstoredChange_discarded();
    void newRow_storedWithItsNumber_data();
    void newRow_storedWithItsNumber();
    void untouchedNewRow_droppedWhenMoving_data();
    void untouchedNewRow_droppedWhenMoving();
    void refusedValue_rowKeepsEarlierValue_data();
    void refusedValue_rowKeepsEarlierValue();
    void deleteCurrent_removesRowNextBecomesCurrent_data();
    void deleteCurrent_removesRowNextBecomesCurrent();
    void changedElsewhere_onlyConflictingChangeRefused_data();
    void changedElsewhere_onlyConflictingChangeRefused();
    void noCurrentRow_nothingToChange_data();
    void noCurrentRow_nothingToChange();

    // rows held between sorts
    void sortAfterOutsideChange_showsRegisterAsItIs_data();
    void sortAfterOutsideChange_showsRegisterAsItIs();
    void sortOfRowsHeld_endsWhateverIsAsked();
};

// Walks one view through four statements in a row, closing, clearing, adding lines and opening
// each time, to show that nothing of the previous statement, such as its order or its bound value,
// remains in the next.
void RecordViewTest::requery_closeClearAddOpen()
{
    Register r;
    QVERIFY(r.isValid());
    // The statement as the window stores it, with no blank before "from".
    r.view.open();
    QCOMPARE(r.view.rowCount(), 3);
    QCOMPARE(r.view.currentRow(), 0);
    QCOMPARE(r.surnames(), (QStringList{"Сидоров", "Алексеева", "Борисов"}));

    // The sort page.
    r.view.close();
    r.view.clearSql();
    r.view.addSqlLine(kSelectAll);
    r.view.addSqlLine(QStringLiteral("order by Фамилия"));
    r.view.open();
    // № 2, 3, 1: a different order from the one above, so rows left over from the first opening
    // would be noticed.
    QCOMPARE(r.surnames(), (QStringList{"Алексеева", "Борисов", "Сидоров"}));
    QCOMPARE(r.view.currentRow(), 0);

    // The search page, the value bound.
    r.view.close();
    r.view.clearSql();
    r.view.addSqlLine(QStringLiteral("select * from BD where Класс = ?"));
    r.view.setParameters({Param::fromText(QStringLiteral("6Б"))});
    r.view.open();
    QCOMPARE(r.surnames(), QStringList{"Алексеева"});

    // And back to every pupil.
    r.view.close();
    r.view.clearSql();
    // The value bound for the search is not taken back here. This statement has no placeholder,
    // and it must still open with every pupil.
    r.view.addSqlLine(QStringLiteral("select *from BD"));
    r.view.open();
    QCOMPARE(r.view.rowCount(), 3);
}

void RecordViewTest::commandAndReset_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Params>("params");
    QTest::addColumn<QStringList>("surnames");
    // 29 February 2012 is a real day, as 2012 is a leap year, so the date must be accepted. The
    // new pupil gets the next number and therefore stands last.
    QTest::newRow("add a pupil")
        << "insert into BD (Фамилия, Имя, Отчество, [Дата рождения], Класс) values (?, ?, ?, ?, ?)"
        << Params{Param::fromText("Новикова"), Param::fromText("Ольга"), Param::fromText("Игоревна"),
                  Param::fromText("29.02.2012"), Param::fromText("1А")}
        << QStringList{"Сидоров", "Алексеева", "Борисов", "Новикова"};
    // The number goes through numberFromText, the way of a typed value, together with the column
    // name that a refusal would mention. № 2 is Алексеева, so the other two remain.
    QTest::newRow("delete by typed number") << "delete from BD where № = ?" << Params{Param::numberFromText("2", "№")}
                                            << QStringList{"Сидоров", "Борисов"};
}

// Runs a statement that returns no rows through the same view that shows the pupils, then goes
// back to the select. The view must stay closed in between, as there is nothing to show.
void RecordViewTest::commandAndReset()
{
    QFETCH(QString, command);
    QFETCH(Params, params);
    QFETCH(QStringList, surnames);
    Register r;
    QVERIFY(r.isValid());
    r.view.open();

    // Changing the statement is what closes the open view here; no close() is called before the
    // check below.
    r.view.setSql(command);
    r.view.setParameters(params);
    QVERIFY(!r.view.isActive());
    r.view.execSql();
    QVERIFY(!r.view.isActive());
    r.view.setSql(kSelectAll);
    // The view is closed already, so this also checks that closing twice does no harm.
    r.view.close();
    r.view.open();
    QCOMPARE(r.surnames(), surnames);
    QCOMPARE(r.view.currentRow(), 0);
}

void RecordViewTest::sqlText_everyLineEndsWithBreak_data()
{
    // The same statement given whole and line by line.
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");
    QTest::newRow("one line") << "select *from BD" << QStringList{"select *from BD"} << "select *from BD\n";
    QTest::newRow("two lines") << "select * from BD\norder by Класс" << QStringList{"select * from BD", "order by Класс"}
                               << "select * from BD\norder by Класс\n";
    // A final break ends the last line and does not begin an empty one: this text is one line, not
    // two.
    QTest::newRow("ending in a break") << "select * from BD\n" << QStringList{"select * from BD"}
                                       << "select * from BD\n";
    // An empty line in the middle is kept, both in the list and as a break of its own in the text.
    QTest::newRow("an empty line inside") << "select *\n\nfrom BD" << QStringList{"select *", "", "from BD"}
                                          << "select *\n\nfrom BD\n";
    // No lines give an empty text, without even a break.
    QTest::newRow("nothing") << "" << QStringList{} << "";
}

// Needs no register: the connection gets no connection string, and the view is never opened.
// Setting the text whole and adding it line by line must end in the same list and the same text.
void RecordViewTest::sqlText_everyLineEndsWithBreak()
{
    QFETCH(QString, whole);
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    Connection connection;
    RecordView view(&connection);
    view.setSql(whole);
    QCOMPARE(view.sql(), lines);
    QCOMPARE(view.sqlText(), text);
    // Without clearing, the lines added below would follow those set above, and every line would
    // appear twice.
    view.clearSql();
    for (const QString &l : lines)
        view.addSqlLine(l);
    QCOMPARE(view.sql(), lines);
    QCOMPARE(view.sqlText(), text);
}

void RecordViewTest::sqlChange_closesOpenViewUnlessLoading_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("loading");
    // Two loading states times four changes give eight rows, named like "clearSql" and "clearSql,
    // loading".
    for (bool loading : {false, true}) {
        for (const char *change : {"the same text again", "another text", "clearSql", "addSqlLine"}) {
            const QByteArray name = QByteArray(change) + (loading ? ", loading" : "");
            QTest::newRow(name.constData()) << QString::fromLatin1(change) << loading;
        }
    }
}

// A change of the statement closes an open view, even when the text stays the same, while between
// setLoading(true) and setLoading(false) it leaves the view and the row being typed alone.
void RecordViewTest::sqlChange_closesOpenViewUnlessLoading()
{
    QFETCH(QString, change);
    QFETCH(bool, loading);
    Register r;
    QVERIFY(r.isValid());
    const QList<QVariantList> before = r.stored();
    r.view.open();
    r.view.setCurrentRow(1);
    // Typing starts the edit by itself, without a call of edit(). Row 1 is used so that a current
    // row reset to 0 would be noticed.
    r.view.setFieldText(r.col("Имя"), QStringLiteral("Несохранённое"));

    r.view.setLoading(loading);
    if (change == u"the same text again")
        r.view.setSql(r.view.sqlText());
    else if (change == u"another text")
        r.view.setSql(kSelectAll + QStringLiteral(" order by Класс"));
    else if (change == u"clearSql")
        r.view.clearSql();
    else
        r.view.addSqlLine(QStringLiteral("order by Класс"));
    // Called before the checks, so they also show that the end of loading does not make up for the
    // closing that was held back.
    r.view.setLoading(false);

    if (loading) {
        QCOMPARE(r.view.state(), RecordView::State::Edit);
        QCOMPARE(r.view.currentRow(), 1);
        QCOMPARE(r.view.rowCount(), 3);
    } else {
        QCOMPARE(r.view.state(), RecordView::State::Inactive);
        QCOMPARE(r.view.rowCount(), 0);
        QCOMPARE(r.view.currentRow(), -1);
        // Closing discards the change typed into the row.
        QCOMPARE(r.stored(), before);
    }
}

// After a failure the view must be closed and empty, but keep its statement so that it can be
// tried again, and the register must be as it was.
void RecordViewTest::failedOpenOrCommand_viewClosedStatementKept()
{
    Register r;
    QVERIFY(r.isValid());
    const QList<QVariantList> before = r.stored();
    r.view.open();

    const QString wrongTable = QStringLiteral("select * from Ученики");
    r.view.setSql(wrongTable);
    // The second attempt starts from a view that has already failed once and must fail in the same
    // way, not open as empty.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString text = failureOf([&] { r.view.open(); });
        QVERIFY2(!text.isEmpty(), "a statement on a missing table opened");
        QVERIFY(!r.view.isActive());
        QCOMPARE(r.view.rowCount(), 0);
        QCOMPARE(r.view.sql(), QStringList{wrongTable});
    }

    const QString insert = QStringLiteral("insert into BD (Фамилия, [Дата рождения]) values (?, ?)");
    r.view.setSql(insert);
    // 31 February does not exist. The surname alone would be valid, so the comparison with
    // `before` shows that the insert is refused as a whole.
    r.view.setParameters({Param::fromText(QStringLiteral("Новиков")), Param::fromText(QStringLiteral("31.02.2010"))});
    const QString text = failureOf([&] { r.view.execSql(); });
    QVERIFY2(text.contains(QStringLiteral("«Дата рождения»")), qPrintable(text));
    QVERIFY(!r.view.isActive());
    QCOMPARE(r.view.sql(), QStringList{insert});
    QCOMPARE(r.view.sqlText(), insert + u'\n');
    QCOMPARE(r.stored(), before);

    // A typed number that is no number must not run as "matches nothing".
    r.view.setSql(QStringLiteral("delete from BD where № = ?"));
    // Making the Param does not fail, as this call stands outside failureOf. The unusable number
    // is carried along and refused when the statement runs, with the column named in the message.
    r.view.setParameters({Param::numberFromText(QString(), QStringLiteral("№"))});
    const QString noNumber = failureOf([&] { r.view.execSql(); });
    QVERIFY2(noNumber.contains(QStringLiteral("«№»")), qPrintable(noNumber));
    QCOMPARE(r.stored(), before);
}

// A missing register must be reported at each attempt and must not be created by the attempt. Once
// the file is there, the same view and connection work without being set up again.
void RecordViewTest::missingFile_eachOpenFailsUntilFileIsBack()
{
    if (TestRegister::onPostgres())
        QSKIP(kFileOnly);
    WorkDir wd;
    Connection connection;
    connection.setConnectionString(QStringLiteral("База.mdb"));
    RecordView view(&connection);
    view.setSql(QStringLiteral("select *from BD"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString text = failureOf([&] { view.open(); });
        QVERIFY2(text.contains(QStringLiteral("не найден")), qPrintable(text));
        QVERIFY(!view.isActive());
    }
    view.setSql(QStringLiteral("insert into BD (Фамилия) values ('Иванов')"));
    QVERIFY(failureOf([&] { view.execSql(); }).contains(QStringLiteral("не найден")));
    // SQLite by default creates a file that is missing when it opens one, so this checks that
    // neither reading nor writing left an empty register behind.
    QVERIFY(!QFile::exists(wd.registerPath()));

    SqliteEngine::createRegister(wd.registerPath());
    // The statement refused above is still set and now simply runs. The count of one below also
    // shows that the refused attempt stored nothing.
    view.execSql();
    view.setSql(QStringLiteral("select *from BD"));
    view.open();
    QCOMPARE(view.rowCount(), 1);
    QCOMPARE(view.text(0, view.columnIndex(QStringLiteral("Фамилия"))), QStringLiteral("Иванов"));
}

void RecordViewTest::fileGoneWhileOpen_nameOpenedAfresh_data()
{
    QTest::addColumn<bool>("replaced"); // by another register, else deleted
    QTest::newRow("deleted") << false;
    QTest::newRow("replaced by a copy") << true;
}

// The connection stays in use while its file is deleted or replaced. The next statement must go by
// the name and find what lies there now, not continue with the file that was opened before.
void RecordViewTest::fileGoneWhileOpen_nameOpenedAfresh()
{
    if (TestRegister::onPostgres())
        QSKIP(kFileOnly);
    QFETCH(bool, replaced);
    Register r;
    QVERIFY(r.isValid());
    const QString file = r.reg.connectionString();
    r.view.open();
    QCOMPARE(r.view.rowCount(), 3);
    r.view.close();

    // Until the next statement, the connection still holds the old file.
    if (replaced) {
        const QString copy = QFileInfo(file).absoluteDir().filePath(QStringLiteral("Копия.mdb"));
        SqliteEngine::createRegister(copy);
        // The engine is a temporary, so it is destroyed at the end of this statement and the copy
        // is no longer held by it when it is moved over the register.
        SqliteEngine(copy).execute(QStringLiteral("insert into BD (Фамилия) values ('Из копии')"), {});
        QVERIFY(!Platform::Files::placeReplacing(copy, file).failed());
        r.view.open();
        // The old file held three pupils. If the connection still read it, they would appear here
        // instead of the one from the copy.
        QCOMPARE(r.surnames(), QStringList{"Из копии"});
        return;
    }
    QVERIFY(QFile::remove(file));
    // Neither the deleted pupils are shown nor changes refused as though the
    // file were read-only: the register is missing.
    const QString text = failureOf([&] { r.view.open(); });
    QVERIFY2(text.contains(QStringLiteral("не найден")), qPrintable(text));
    QVERIFY(!r.view.isActive());
    r.view.setSql(QStringLiteral("insert into BD (Фамилия) values ('Иванов')"));
    const QString onWrite = failureOf([&] { r.view.execSql(); });
    QVERIFY2(onWrite.contains(QStringLiteral("не найден")), qPrintable(onWrite));

    SqliteEngine::createRegister(file);
    // The view still holds the insert that was refused, so the select has to be set again. The new
    // register is empty, hence no rows.
    r.view.setSql(kSelectAll);
    r.view.open();
    QCOMPARE(r.view.rowCount(), 0);
}

// Follows one edit through its states: typing changes only what the view shows, post() writes it,
// and the register then differs from before in exactly one value.
void RecordViewTest::edit_storesOnlyTypedColumn()
{
    Register r;
    QVERIFY(r.isValid());
    r.view.open();
    r.view.setCurrentRow(1);
    // Two pictures are needed: the plain rows can be edited into the expected result below, while
    // stored() also notices a write of equal values.
    const QList<QVariantList> before = r.storedRows();
    const QList<QVariantList> beforeWrites = r.stored();
    const int name = r.col("Имя");

    QVERIFY(r.view.edit());
    r.view.setFieldText(name, QStringLiteral("Анастасия"));
    QCOMPARE(r.view.state(), RecordView::State::Edit);
    QVERIFY(r.view.isModified());
    QCOMPARE(r.view.text(1, name), QStringLiteral("Анастасия"));
    QCOMPARE(r.stored(), beforeWrites);

    r.view.post();
    QCOMPARE(r.view.state(), RecordView::State::Browse);
    QVERIFY(!r.view.isModified());
    QCOMPARE(r.view.text(1, name), QStringLiteral("Анастасия"));
    QCOMPARE(r.view.currentRow(), 1);

    QList<QVariantList> expected = before;
    // Row 1 of the view is № 2, which is entry 1 here. All other values must be equal too, so an
    // Отчество that was NULL and came back as an empty string would fail the comparison.
    expected[1][name] = QStringLiteral("Анастасия");
    QCOMPARE(r.storedRows(), expected);
}

void RecordViewTest::unstoredChange_discarded_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("close") << "close";
}

// Both ways of giving up a change must bring back the values read, including a NULL, and leave
// nothing that a later step could still store.
void RecordViewTest::unstoredChange_discarded()
{
    QFETCH(QString, how);
    Register r;
    QVERIFY(r.isValid());
    const QList<QVariantList> before = r.stored();
    r.view.open();
    r.view.setFieldText(r.col("Фамилия"), QStringLiteral("Изменено"));
    // Отчество is NULL in the register, so discarding has to restore a NULL and not an empty text;
    // isNull() checks that below.
    r.view.setFieldText(r.col("Отчество"), QStringLiteral("Петрович"));
    QCOMPARE(r.view.state(), RecordView::State::Edit);

    if (how == u"cancel") {
        r.view.cancel();
        QCOMPARE(r.view.state(), RecordView::State::Browse);
        QVERIFY(!r.view.isModified());
    } else {
        r.view.close();
        QVERIFY(!r.view.isActive());
        r.view.open();
    }
    QCOMPARE(r.view.currentText(QStringLiteral("Фамилия")), QStringLiteral("Сидоров"));
    QVERIFY(r.view.isNull(0, r.col("Отчество")));
    // Moving on afterwards stores nothing either.
    r.view.setCurrentRow(2);
    QCOMPARE(r.stored(), before);
}

void RecordViewTest::newRow_storedWithItsNumber_data()
{
    QTest::addColumn<int>("pupils");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("at"); // where the new row stands
    QTest::addColumn<int>("number");
    // `at` is the place in the view and `number` the № given by the register. They are
    // independent: the row shown second gets № 4, as three pupils exist already.
    QTest::newRow("inserted before the second row") << 3 << "insertRow" << 1 << 4;
    QTest::newRow("inserted before the first row") << 3 << "insertRow" << 0 << 4;
    QTest::newRow("appended") << 3 << "appendRow" << 3 << 4;
    // On an open view without rows, edit() starts a new row, whereas setFieldText alone is refused
    // there, as noCurrentRow_nothingToChange checks.
    QTest::newRow("typed into an empty table") << 0 << "edit" << 0 << 1;
}

// A new row stands among the others at once but has no number until post() stores it. Then it
// takes its number from the register and stays where it was started.
void RecordViewTest::newRow_storedWithItsNumber()
{
    QFETCH(int, pupils);
    QFETCH(QString, how);
    QFETCH(int, at);
    QFETCH(int, number);
    Register r(pupils);
    QVERIFY(r.isValid());
    r.view.open();
    const QStringList others = r.surnames();

    if (how == u"insertRow")
        r.view.insertRow(at);
    else if (how == u"appendRow")
        r.view.appendRow();
    else
        QVERIFY(r.view.edit());
    QCOMPARE(r.view.state(), RecordView::State::Insert);
    QCOMPARE(r.view.currentRow(), at);
    QCOMPARE(r.view.rowCount(), pupils + 1);
    QVERIFY(r.view.isNull(at, r.col("№")));

    r.view.setFieldText(r.col("Фамилия"), QStringLiteral("Новикова"));
    r.view.setFieldText(r.col("Дата рождения"), QStringLiteral("29.02.2012"));
    r.view.post();

    QCOMPARE(r.view.state(), RecordView::State::Browse);
    QCOMPARE(r.view.rowCount(), pupils + 1);
    QCOMPARE(r.view.currentRow(), at);
    QCOMPARE(r.view.text(at, r.col("№")), QString::number(number));
    QVERIFY(!r.view.isNull(at, r.col("№")));
    QStringList expected = others;
    // With `at` 1 the view shows Сидоров, Новикова, Алексеева, Борисов, although Новикова has № 4:
    // storing does not move the row to the place a new reading would give it.
    expected.insert(at, QStringLiteral("Новикова"));
    QCOMPARE(r.surnames(), expected);

    const QList<QVariantList> stored = r.rows(
        QStringLiteral("select Фамилия, [Дата рождения], Имя from BD where № = ?"), {Param::fromInteger(number)});
    // Имя was not typed, so it must be stored as NULL, which is the invalid QVariant here, and not
    // as an empty text.
    QCOMPARE(stored, (QList<QVariantList>{{QStringLiteral("Новикова"), QStringLiteral("29.02.2012"), QVariant()}}));
    QCOMPARE(r.storedRows().size(), pupils + 1);
}

void RecordViewTest::untouchedNewRow_droppedWhenMoving_data()
{
    QTest::addColumn<int>("moveTo"); // counted with the new row among the rows
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("surname");
    QTest::newRow("to the row above") << 0 << 0 << "Сидоров";
    // With the new row at 1 the view shows Сидоров, the new row, Алексеева, Борисов. Row 2 is
    // Алексеева, and once the new row is dropped she stands at 1.
    QTest::newRow("to the row below") << 2 << 1 << "Алексеева";
    QTest::newRow("to the last row") << 3 << 2 << "Борисов";
}

// A new row into which nothing was typed disappears when it is left. The target is meant as the
// user saw it, so a row below the dropped one must be followed to its new place, one higher.
void RecordViewTest::untouchedNewRow_droppedWhenMoving()
{
    QFETCH(int, moveTo);
    QFETCH(int, current);
    QFETCH(QString, surname);
    Register r;
    QVERIFY(r.isValid());
    const QList<QVariantList> before = r.stored();
    r.view.open();
    r.view.insertRow(1);
    QCOMPARE(r.view.rowCount(), 4);

    r.view.setCurrentRow(moveTo);
    QCOMPARE(r.view.state(), RecordView::State::Browse);
    QCOMPARE(r.view.rowCount(), 3);
    QCOMPARE(r.view.currentRow(), current);
    QCOMPARE(r.view.currentText(QStringLiteral("Фамилия")), surname);
    QCOMPARE(r.surnames(), (QStringList{"Сидоров", "Алексеева", "Борисов"}));
    QCOMPARE(r.stored(), before);
    // Not stored and deleted again either: the next pupil gets the next number.
    r.reg.otherDesk(QStringLiteral("insert into BD (Фамилия) values ('Следующий')"));
    QCOMPARE(r.storedValue(4, QStringLiteral("Фамилия")), QVariant(QStringLiteral("Следующий")));
}

void RecordViewTest::refusedValue_rowKeepsEarlierValue_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("editing"); // another column was typed before
    for (bool editing : {false, true}) {
        const char *how = editing ? ", while editing" : "";
        QTest::newRow((QByteArray("no such day") + how).constData())
            << "Дата рождения" << "31.02.2010" << editing;
        // The day and month need two digits: the same day written 01.09.2012 is what the first
        // pupil holds.
        QTest::newRow((QByteArray("not a date") + how).constData()) << "Дата рождения" << "1.9.2012" << editing;
        QTest::newRow((QByteArray("too long") + how).constData()) << "Фамилия" << QString(51, u'Ж') << editing;
    }
}

// A bad value is refused as soon as it is typed, not at post(). It must neither start an edit nor
// disturb one that is under way.
void RecordViewTest::refusedValue_rowKeepsEarlierValue()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(bool, editing);
    Register r;
    QVERIFY(r.isValid());
    r.view.open();
    const int col = r.col(column);
    const QString earlier = r.view.text(0, col);
    if (editing)
        r.view.setFieldText(r.col("Имя"), QStringLiteral("Павел"));

    const QString text = failureOf([&] { r.view.setFieldText(col, value); });
    QVERIFY2(text.contains(u'«' + column + u'»'), qPrintable(text));
    QCOMPARE(r.view.text(0, col), earlier);
    QCOMPARE(r.view.state(), editing ? RecordView::State::Edit : RecordView::State::Browse);
    QCOMPARE(r.view.isModified(), editing);

    // What was typed before is still stored; the refused value never is.
    r.view.post();
    QCOMPARE(r.storedValue(1, column).toString(), earlier);
    QCOMPARE(r.storedValue(1, QStringLiteral("Имя")).toString(),
             editing ? QStringLiteral("Павел") : QStringLiteral("Пётр"));
}

void RecordViewTest::deleteCurrent_removesRowNextBecomesCurrent_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("surname");
    QTest::newRow("first row") << 0 << 0 << "Алексеева";
    QTest::newRow("middle row") << 1 << 1 << "Борисов";
    // No row follows the last one, so the one before it becomes current: row 2 goes and row 1,
    // Алексеева, is current.
    QTest::newRow("last row") << 2 << 1 << "Алексеева";
}

void RecordViewTest::deleteCurrent_removesRowNextBecomesCurrent()
{
    QFETCH(int, row);
    QFETCH(int, current);
    QFETCH(QString, surname);
    Register r;
    QVERIFY(r.isValid());
    r.view.open();
    r.view.setCurrentRow(row);
    // Taken before deleting, as the positions shift afterwards; the number is what identifies the
    // pupil in the register.
    const QString number = r.view.currentText(QStringLiteral("№"));

    r.view.deleteCurrent();
    QCOMPARE(r.view.rowCount(), 2);
    QCOMPARE(r.view.currentRow(), current);
    QCOMPARE(r.view.currentText(QStringLiteral("Фамилия")), surname);
    QCOMPARE(r.view.state(), RecordView::State::Browse);

    QStringList left;
    for (const QVariantList &f : r.storedRows(QStringLiteral("№")))
        left << f[0].toString();
    QCOMPARE(left.size(), 2);
    QVERIFY2(!left.contains(number), qPrintable(left.join(u' ')));
}

// Whether a change is refused depends on the typed column alone: its value in the register must
// still be the one the view read. Changes to other columns or other rows do not matter.
void RecordViewTest::changedElsewhere_onlyConflictingChangeRefused_data()
{
    QTest::addColumn<QString>("otherSql"); // what another desk did meanwhile
    QTest::addColumn<QString>("column");   // what the view then typed into row № 1
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QVariant>("storedValue"); // the column in the register afterwards

    const QVariant mine = QStringLiteral("Моё");
    QTest::newRow("same column changed") << "update BD set Фамилия = 'Другая' where № = 1" << "Фамилия" << false
                                         << "изменена другой программой" << QVariant(QStringLiteral("Другая"));
    // The value expected afterwards is an invalid QVariant because the row is gone; two rows below
    // it is one because the value is NULL.
    QTest::newRow("row deleted") << "delete from BD where № = 1" << "Фамилия" << false
                                 << "удалена другой программой" << QVariant();
    QTest::newRow("a NULL column filled") << "update BD set Отчество = 'Иванович' where № = 1" << "Отчество" << false
                                          << "изменена другой программой" << QVariant(QStringLiteral("Иванович"));
    QTest::newRow("a column emptied to NULL") << "update BD set Класс = NULL where № = 1" << "Класс" << false
                                              << "изменена другой программой" << QVariant();
    QTest::newRow("another column changed") << "update BD set Класс = '9Я' where № = 1" << "Фамилия" << true << ""
                                            << mine;
    QTest::newRow("same column of another row") << "update BD set Фамилия = 'Другая' where № = 2" << "Фамилия"
                                                << true << "" << mine;
    // Отчество was read as NULL and is NULL still, so the change must be accepted. In SQL a plain
    // comparison of NULL with NULL is not true, so testing with "=" would take this row for a
    // changed one.
    QTest::newRow("a NULL column nobody touched") << "update BD set Класс = '9Я' where № = 1" << "Отчество" << true
                                                  << "" << mine;
}

// The view reads first, the other desk writes next, and only then does the view type and store, so
// its idea of the row is out of date when post() runs.
void RecordViewTest::changedElsewhere_onlyConflictingChangeRefused()
{
    QFETCH(QString, otherSql);
    QFETCH(QString, column);
    QFETCH(bool, accepted);
    QFETCH(QString, refusal);
    QFETCH(QVariant, storedValue);
    Register r;
    QVERIFY(r.isValid());
    r.view.open();
    const QList<QVariantList> read = r.storedRows();
    const QString otherFailure = failureOf([&] { r.reg.otherDesk(otherSql); });
    QVERIFY2(otherFailure.isEmpty(), qPrintable(otherFailure));
    // The state after the other desk's change is what both outcomes are measured against:
    // accepted, it differs by the typed value; refused, it does not differ at all.
    const QList<QVariantList> changedElsewhere = r.storedRows();

    const int col = r.col(column);
    r.view.setFieldText(col, QStringLiteral("Моё"));
    const QString text = failureOf([&] { r.view.post(); });
    QCOMPARE(r.storedValue(1, column), storedValue);

    if (accepted) {
        QVERIFY2(text.isEmpty(), qPrintable(text));
        QCOMPARE(r.view.state(), RecordView::State::Browse);
        // The other desk's change stays: only the typed column was written.
        QList<QVariantList> expected = changedElsewhere;
        // Entry 0 is № 1 only because none of the accepted cases deletes a row.
        expected[0][col] = QStringLiteral("Моё");
        QCOMPARE(r.storedRows(), expected);
        return;
    }
    QVERIFY2(text.contains(refusal), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("№ 1")), qPrintable(text));
    QCOMPARE(r.storedRows(), changedElsewhere);
    // The change is kept for the user to cancel or retype.
    QCOMPARE(r.view.state(), RecordView::State::Edit);
    QVERIFY(r.view.isModified());
    QCOMPARE(r.view.text(0, col), QStringLiteral("Моё"));
    // Moving on tries to store it again, is refused again and stays.
    QVERIFY(!failureOf([&] { r.view.setCurrentRow(1); }).isEmpty());
    QCOMPARE(r.view.currentRow(), 0);
    r.view.cancel();
    QCOMPARE(r.view.state(), RecordView::State::Browse);
    const QVariant shown = r.view.isNull(0, col) ? QVariant() : QVariant(r.view.text(0, col));
    // Cancelling brings back what the view read, not what the register holds now: when the surname
    // was changed to Другая elsewhere, the view shows Сидоров again until it is next read.
    QCOMPARE(shown, read[0][col]);
    QCOMPARE(r.storedRows(), changedElsewhere);
}

void RecordViewTest::noCurrentRow_nothingToChange_data()
{
    QTest::addColumn<bool>("open");
    QTest::newRow("open, no rows") << true;
    QTest::newRow("closed") << false;
}

// Covers a view that is closed and one that is open with no rows. Typing is refused with an error,
// reading gives empty or NULL for any place out of range, and the other actions do nothing.
void RecordViewTest::noCurrentRow_nothingToChange()
{
    QFETCH(bool, open);
    Register r(0);
    QVERIFY(r.isValid());
    if (open)
        r.view.open();
    QCOMPARE(r.view.currentRow(), -1);
    // A closed view has no columns to look up, so a fixed index stands in for the surname's.
    const int surname = open ? r.col(QStringLiteral("Фамилия")) : 1;
    // Refused with a message, never a crash, and nothing is written.
    QVERIFY(!failureOf([&] { r.view.setFieldText(surname, QStringLiteral("Новый")); }).isEmpty());
    QVERIFY(!failureOf([&] { r.view.setFieldText(99, QStringLiteral("Новый")); }).isEmpty());
    QCOMPARE(r.view.currentText(QStringLiteral("Фамилия")), QString());
    QCOMPARE(r.view.text(0, surname), QString());
    QVERIFY(r.view.isNull(5, 99));
    // These three stand outside failureOf on purpose: without a current row they must pass
    // silently, and a DbError from any of them would fail the case.
    r.view.post();
    r.view.cancel();
    r.view.deleteCurrent();
    QVERIFY(!r.view.isModified());
    QCOMPARE(r.storedRows().size(), 0);
}

// Only a QCoreApplication is created, so the cases run without a display. The member functions
// defined below are run like the others, since the class declares their slots above.
QTEST_GUILESS_MAIN(RecordViewTest)
void RecordViewTest::sortAfterOutsideChange_showsRegisterAsItIs_data()
{
    // What another program did between two sorts of the rows held.
    QTest::addColumn<QStringList>("otherSql");
    QTest::newRow("nothing") << QStringList{};
    // A write that changes no value still counts as a write to the database. Whether or not the
    // view reads again because of it, the rows shown must be the same.
    QTest::newRow("a row written with the values it had") << QStringList{"update BD set Имя = Имя where № = 1"};
    QTest::newRow("a surname changed") << QStringList{"update BD set Фамилия = 'Яковлев' where № = 2"};
    // A NULL name comes first in the sort: № 3 without a name, then № 2 Анна, then № 1 Пётр.
    QTest::newRow("a value made NULL, another filled")
        << QStringList{"update BD set Имя = NULL where № = 3", "update BD set Отчество = 'Петрович' where № = 1"};
    QTest::newRow("the first pupil deleted") << QStringList{"delete from BD where № = 1"};
    QTest::newRow("a pupil added") << QStringList{"insert into BD (Фамилия, Имя, Класс) values ('Абрамов', 'Антон', '1А')"};
    QTest::newRow("a pupil deleted, another added, one changed")
        << QStringList{"delete from BD where № = 2", "insert into BD (Фамилия, Имя, Класс) values ('Абрамов', 'Антон', '1А')",
                       "update BD set Класс = '8Г' where № = 3"};
    QTest::newRow("every pupil changed") << QStringList{"update BD set Класс = '11А'"};
    QTest::newRow("every pupil deleted") << QStringList{"delete from BD"};
}

// The view first reads and sorts, so that it has rows to keep; then another connection writes. The
// sorts that follow must not show the kept rows as they were, but agree in order and content with
// the register.
void RecordViewTest::sortAfterOutsideChange_showsRegisterAsItIs()
{
    QFETCH(QStringList, otherSql);
    Register r;
    QVERIFY(r.isValid());
    Sequences::requery(r.view, ViewRequest::allPupils());
    Sequences::requery(r.view, ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QCOMPARE(r.surnames(), (QStringList{"Алексеева", "Борисов", "Сидоров"}));
    {
        auto other = r.reg.open();
        for (const QString &sql : otherSql)
            other->execute(sql, {});
    }

    // Sorted by name: every pupil the register holds now, in Russian order.
    Sequences::requery(r.view, ViewRequest::orderedBy(QStringLiteral("Имя")));
    // Starts in order of number. The stable sort below keeps that order among pupils whose names
    // are equal, so the expected result is fixed for them too.
    QList<QVariantList> expected = r.storedRows();
    const int name = r.col(QStringLiteral("Имя"));
    const RussianCollator collator;
    const auto key = [&](const QVariantList &row) {
        // The leading byte puts NULL before every value, the empty text included. The constructor
        // taking a count and a character keeps the zero byte, which a string made from a literal
        // "\x00" would lose.
        std::string k(1, row[name].isValid() ? '\x01' : '\x00');
        const QByteArray u = row[name].toString().toUtf8();
        collator.appendSortKey({u.constData(), std::size_t(u.size())}, k);
        return k;
    };
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const QVariantList &a, const QVariantList &b) { return key(a) < key(b); });
    QCOMPARE(rowsOf(*r.view.snapshot()), expected);

    // And by number, as they are stored.
    Sequences::requery(r.view, ViewRequest::orderedBy(QStringLiteral("№")));
    QCOMPARE(rowsOf(*r.view.snapshot()), r.storedRows());
    Sequences::requery(r.view, ViewRequest::allPupils());
    // Only the count is compared, as this statement has no "order by" and a server may return
    // updated rows in another place.
    QCOMPARE(r.view.rowCount(), int(r.storedRows().size()));
}

// Calls ViewReading directly instead of through a view, so that the callback can be counted and a
// cancel asked at the very moment the ordering starts.
void RecordViewTest::sortOfRowsHeld_endsWhateverIsAsked()
{
    // Ordering the rows held reads nothing and takes moments: the caller
    // hears of it first (the view lets go of the rows it kept to show again
    // on a cancel), and a cancel asked meanwhile does not undo it.
    Register r;
    QVERIFY(r.isValid());
    auto engine = r.reg.open();
    // Must be the same object in all the calls below: it carries the rows from one opening to the
    // next. It holds none yet, so the first call reads the register.
    HeldRows held;
    held.rows = ViewReading::open(*engine, ViewRequest::allPupils(), kSelectAll, {}, &held);
    int heard = 0;
    const auto cancelMeanwhile = [&] {
        ++heard;
        LongWork::requestCancel();
    };
    const auto surnames = [](const Snapshot &rows) {
        QStringList s;
        for (std::size_t i = 0; i < rows.rowCount(); ++i)
            s << rows.text(i, rows.columnIndex(QStringLiteral("Фамилия")));
        return s;
    };
    const ViewRequest bySurname = ViewRequest::orderedBy(QStringLiteral("Фамилия"));
    std::unique_ptr<Snapshot> sorted;
    try {
        // The callback asks for the cancel from inside this call. A DbError would mean that the
        // cancel was obeyed, so it is caught and reported with its text.
        sorted = ViewReading::open(*engine, bySurname, {}, {}, &held, cancelMeanwhile);
    } catch (const DbError &e) {
        QFAIL(qPrintable(QStringLiteral("the sort of the rows held was undone: ") + e.text()));
    }
    QCOMPARE(heard, 1);
    QCOMPARE(surnames(*sorted), (QStringList{"Алексеева", "Борисов", "Сидоров"}));

    // Another desk's change: the rows are read again, and nobody hears.
    held.rows = std::move(sorted);
    r.reg.open()->execute(QStringLiteral("update BD set Фамилия = ? where Фамилия = ?"),
                          {Param::fromText(QStringLiteral("Абрамова")), Param::fromText(QStringLiteral("Алексеева"))});
    sorted = ViewReading::open(*engine, bySurname, {}, {}, &held, cancelMeanwhile);
    // Still one from the first sort: the callback belongs to ordering held rows, and these were
    // read anew. The cancel asked back then must not stop this reading either.
    QCOMPARE(heard, 1);
    QCOMPARE(surnames(*sorted), (QStringList{"Абрамова", "Борисов", "Сидоров"}));
}

#include "tst_recordview.moc"

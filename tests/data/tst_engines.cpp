// The contract every register engine keeps, run once per engine: values
// travel bound and arrive exactly, the register's rules hold, the record
// view's sequences work, and two desks sharing one register never
// overwrite each other's changes.

#include "data/engines/choice/Engines.h"
#include "data/view/Connection.h"
#include "data/schema/DbError.h"
#include "data/schema/LongWork.h"
#include "data/view/RecordView.h"
#include "data/schema/RegisterSchema.h"
#include "support/Desk.h"
#include "support/HeldRegister.h"
#include "support/OwnServer.h"
#include "support/SlowSql.h"
#include "support/TestRegister.h"
#include "support/TestPlatform.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>
#include <QTest>
#include <csignal>
#include <memory>
#include <optional>

namespace {

// The statement most tests add a pupil with. Its nine placeholders are filled by position from
// pupil(), so a change to the columns or their order in the schema's insert statement has to be
// matched there.
const QString kInsert = RegisterSchema::insertStatement();

// Builds the bound values for kInsert. Only the surname, the birth date and the class vary between
// tests; the other six values are fixed texts that the register's rules accept, so a refusal in a
// test comes from what that test passed in.
Params pupil(const QString &surname, const QString &birth = QString(), const QString &cls = QStringLiteral("5А"))
{
    Params p;
    // The order is the order of the placeholders: surname, first name, patronymic, birth date,
    // class, then school, city, address and phone. Nothing here names a column, so two values
    // swapped would land in each other's columns.
    for (const QString &v : {surname, QStringLiteral("Имя"), QStringLiteral("Отчество"), birth, cls,
                             QStringLiteral("Школа № 1"), QStringLiteral("Город"), QStringLiteral("Адрес"),
                             QStringLiteral("123-45-67")})
        p.push_back(Param::fromText(v));
    return p;
}

// Presses «Отмена» as soon as long work shows how far it has got, and
// remembers what it said it was doing.
struct CancelOnProgress {
    // The callback keeps a pointer to this object, so the object must stay in place while the
    // callback is set. The destructor takes it away again, also when a failed check leaves the
    // test early; otherwise the next test's long work would call into an object that is gone.
    CancelOnProgress()
    {
        LongWork::setProgress([this](const LongWork::Status &status) {
            doing << status.doing;
            LongWork::requestCancel();
        });
    }
    ~CancelOnProgress() { LongWork::setProgress({}); }
    // One entry for each progress report, in order of arrival. Tests read the first entry as the
    // name of the work that was under way when the cancel was asked for.
    QStringList doing;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a partner ending
// in _data once per row of that partner. The tests build a TestRegister of their own where they
// need one, so the rows of one test do not show up in another.
class EnginesTest : public QObject {
    Q_OBJECT

private slots:
    void address_namesEngine_data();
    void address_namesEngine();
    void register_toldByItsEngine();
    void boundValues_storedExactly_data();
    void boundValues_storedExactly();
    void registerRules_data();
    void registerRules();
    void registersOwnSizes_namedInRefusals();
    void delete_numberComparedAsNumber_data();
    void delete_numberComparedAsNumber();
    void sequences_requeryAndCommandAndReset();
    void failedStatement_leavesViewClosedWithStatement();
    void sortStatements_orderAsAsked();
    void numbers_neverReused();
    void sortOfUnchangedRegister_sameAsReadingAgain_data();
    void sortOfUnchangedRegister_sameAsReadingAgain();
    void twoDesks_addedPupilSeenOnNextOpen();
    void twoDesks_sameColumnEdited_secondRefused();
    void twoDesks_deletedWhileEdited_refused();
    void serverRestarted_operationFailsThenReconnects();
    void serverNotAnswering_statementGivenUpThenReconnects_data();
    void serverNotAnswering_statementGivenUpThenReconnects();
    void longStatement_showsBusyIndicatorUntilItEnds();
    void longStatement_cancelled_connectionGoesOn_data();
    void longStatement_cancelled_connectionGoesOn();
    void longReading_tellsRowsReadSoFar();
    void cancelledReading_viewShowsWhatItShowed_data();
    void cancelledReading_viewShowsWhatItShowed();

private:
    // A server of this program's own, started when first needed: for what
    // would disturb the tests beside it on the shared one (a restart), and
    // for what their writes there would disturb (a register seen unchanged,
    // which a write on any table of the server denies).
    OwnServer &ownServer()
    {
        // Started once and kept until the test object goes, so the sorting rows and the restart
        // test use the same server. A server that failed to start is kept too, which is why
        // callers check isValid() before using it.
        if (!own_)
            own_ = std::make_unique<OwnServer>();
        return *own_;
    }

    // Stays null in a run on the file engine: the sorting test asks for it only on PostgreSQL, and
    // the restart test skips itself before it gets there.
    std::unique_ptr<OwnServer> own_;
};

void EnginesTest::address_namesEngine_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("password");
    QTest::newRow("the register file") << "База.mdb" << false << false;
    QTest::newRow("a file in a folder") << "/srv/школа/База.mdb" << false << false;
    // libpq would read this text as a connection option, yet it has no URI scheme, so it has to
    // count as the name of a file. The scheme at the front is what separates the two kinds of
    // address in these rows.
    QTest::newRow("a file named like libpq's options") << "password=секрет" << false << false;
    QTest::newRow("postgresql URI") << "postgresql://учитель@сервер/школа" << true << false;
    QTest::newRow("postgres URI") << "postgres://сервер:5433/школа" << true << false;
    QTest::newRow("URI with a password") << "postgresql://учитель:секрет@сервер/школа" << true << true;
    // A password can stand before the @ or among the options after the question mark, and
    // hasPassword() has to find it in both places.
    QTest::newRow("password as an option") << "postgresql://сервер/школа?password=секрет" << true << true;
}

void EnginesTest::address_namesEngine()
{
    QFETCH(QString, address);
    QFETCH(bool, server);
    QFETCH(bool, password);
    QCOMPARE(Engines::namesServer(address), server);
    QCOMPARE(Engines::hasPassword(address), password);
    // Made, not connected: a file's engine names its file as given, a
    // server's none.
    const std::unique_ptr<Engine> engine = Engines::forAddress(address);
    QVERIFY(!engine->isConnected());
    QVERIFY(!engine->isOpenForWriting());
    QCOMPARE(engine->registerFile(), server ? QString() : address);
}

// What a caller asks of a register, of its engine as the address chose it:
// a file may be refused writes (its damage), a server's register is left
// to its server.
void EnginesTest::register_toldByItsEngine()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(1);
    const std::unique_ptr<Engine> engine = Engines::forAddress(reg.connectionString());
    engine->connect();
    QVERIFY(engine->isOpenForWriting());
    // Refused while the engine is already connected and open for writing, so the refusal has to
    // take hold on a connection that exists, not only on one made later.
    engine->refuseWrites(QStringLiteral("Файл повреждён"));
    if (TestRegister::onPostgres()) {
        QVERIFY(engine->registerFile().isEmpty());
        // The path of the URI starts with a slash, so mid(1) leaves the bare database name:
        // "/school" gives "school".
        QCOMPARE(engine->databaseName(), QUrl(reg.connectionString()).path().mid(1));
        QVERIFY(engine->writesRefused().isEmpty());
        // On a server the refusal leaves no trace: writesRefused() stays empty and the insert
        // reports one row written. The rest of the test is about files, hence the return.
        QCOMPARE(engine->execute(kInsert, pupil("Пишется")), 1);
        return;
    }
    QCOMPARE(engine->registerFile(), reg.connectionString());
    QVERIFY(engine->databaseName().isEmpty());
    QCOMPARE(engine->writesRefused(), QStringLiteral("Файл повреждён"));
    // The pattern used throughout for expected refusals: QFAIL leaves the test if the call returns
    // normally, and the catch block then checks what the refusal says.
    try {
        engine->execute(kInsert, pupil("Не пишется"));
        QFAIL("a write went into a register refused writes");
    } catch (const DbError &e) {
        QCOMPARE(e.text(), QStringLiteral("Файл повреждён"));
    }
    // Read, from a file opened read-only now.
    QCOMPARE(engine->select(QStringLiteral("select count(*) from BD"), {})->text(0, 0), QStringLiteral("1"));
    // The same engine has gone from writable to read-only. Lifting the refusal below must bring it
    // back: the next insert succeeds and the engine is open for writing again, with no new engine
    // made.
    QVERIFY(!engine->isOpenForWriting());
    engine->refuseWrites({});
    QCOMPARE(engine->execute(kInsert, pupil("Пишется")), 1);
    QVERIFY(engine->isOpenForWriting());
}

void EnginesTest::boundValues_storedExactly_data()
{
    QTest::addColumn<QString>("surname");
    QTest::newRow("apostrophe") << "Д'Артаньян";
    QTest::newRow("double quotes") << "мкр. \"Солнечный\"";
    QTest::newRow("spaces kept") << "  Мария ";
    // Pasted into the statement, this text would end it and drop the table. Bound as a value, it
    // has to come back character for character.
    QTest::newRow("statement text") << "'); drop table BD; --";
    // The question mark and the brackets mean something in the statements these tests send, and $1
    // is PostgreSQL's own placeholder. Whatever an engine does to the statement's text must leave
    // the bound value alone.
    QTest::newRow("question mark and brackets") << "? [Имя] $1";
    QTest::newRow("Ё") << "Ёлкин";
    QTest::newRow("empty") << "";
}

void EnginesTest::boundValues_storedExactly()
{
    QFETCH(QString, surname);
    TestRegister reg;
    QVERIFY(reg.isValid());
    Desk desk(reg);
    desk.commandAndReset(kInsert, pupil(surname));
    QCOMPARE(desk.view.rowCount(), 1);
    QCOMPARE(desk.at(0, "Фамилия"), surname);
    // Matters most for the row with the empty surname: an empty text has to come back as an empty
    // text and not as NULL, since the two are told apart in the view.
    QVERIFY(!desk.view.isNull(0, desk.column("Фамилия")));
    // Searching for it finds exactly it.
    desk.requery(ViewRequest::matching(QStringLiteral("Фамилия"), surname));
    QCOMPARE(desk.view.rowCount(), 1);
}

void EnginesTest::registerRules_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    const QString notDate = QStringLiteral("«Дата рождения» не является датой");
    QTest::newRow("empty date") << "Дата рождения" << "" << "";
    // 2012 divides by 4 and is a leap year. The 1900 row below is the other side of the rule: a
    // century year is a leap year only if it divides by 400, so 29.02.1900 must be refused.
    QTest::newRow("leap day") << "Дата рождения" << "29.02.2012" << "";
    QTest::newRow("31 February") << "Дата рождения" << "31.02.2010" << notDate;
    QTest::newRow("1900 not leap") << "Дата рождения" << "29.02.1900" << notDate;
    QTest::newRow("month 13") << "Дата рождения" << "01.13.2010" << notDate;
    QTest::newRow("no leading zeros") << "Дата рождения" << "1.1.2010" << notDate;
    QTest::newRow("year 0") << "Дата рождения" << "01.01.0000" << notDate;
    QTest::newRow("words") << "Дата рождения" << "вчера" << notDate;
    // The limit is tested on both sides, 50 characters taken and 51 refused. The letters are
    // Cyrillic, two bytes each in UTF-8, so a limit counted in bytes would already refuse the 50.
    QTest::newRow("50 characters") << "Фамилия" << QString(50, QChar(u'Щ')) << "";
    QTest::newRow("51 characters") << "Фамилия" << QString(51, QChar(u'Щ')) << "«Фамилия» длиннее 50 символов";
    QTest::newRow("201 in address") << "Адрес" << QString(201, QChar(u'а')) << "«Адрес» длиннее 200 символов";
    // Counted in characters, not in UTF-16 units.
    QTest::newRow("100 emoji in a surname") << "Фамилия" << QString::fromUtf8("😀").repeated(50) << "";
    QTest::newRow("51 emoji in a surname") << "Фамилия" << QString::fromUtf8("😀").repeated(51)
                                           << "«Фамилия» длиннее 50 символов";
    // One engine would cut the text at the NUL, the other keep it whole:
    // both refuse it.
    QTest::newRow("a NUL character") << "Фамилия" << QStringLiteral("Ива") + QChar(0) + QStringLiteral("нов")
                                     << "символ с кодом 0";
}

void EnginesTest::registerRules()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    TestRegister reg;
    QVERIFY(reg.isValid());
    auto engine = reg.open();
    // Only the column name is put into the text of the statement; the value travels bound. A
    // single column is filled, so the rule for that column alone decides whether the row is taken.
    const QString sql = QStringLiteral("insert into BD ([%1]) values (?)").arg(column);
    // Both outcomes are checked here: a value taken must have an empty expected refusal, and an
    // exception must have a non-empty one whose words occur in the message. The NULL inserted
    // afterwards also shows that the engine works on after a refusal.
    try {
        engine->execute(sql, {Param::fromText(value)});
        QVERIFY2(refusal.isEmpty(), "the engine took a value its rules refuse");
    } catch (const DbError &e) {
        QVERIFY2(!refusal.isEmpty(), qPrintable(e.text()));
        QVERIFY2(e.text().contains(refusal), qPrintable(e.text()));
    }
    // A NULL is always taken.
    engine->execute(sql, {Param::null()});
}

void EnginesTest::registersOwnSizes_namedInRefusals()
{
    // A register whose rules allow five characters of surname: the view
    // reports five, and a refusal names five, whoever checks first.
    TestRegister reg;
    QVERIFY(reg.isValid());
    {
        // The table is dropped and made again before the desk is created, so the sizes the desk's
        // view reports are those of the new table.
        auto engine = reg.open();
        engine->execute(QStringLiteral("drop table BD"), {});
        const QString schema = TestRegister::onPostgres() ? PgEngine::schemaSql() : SqliteEngine::schemaSql();
        const QString narrow = QString(schema).replace(QStringLiteral("(\"Фамилия\") <= 50"),
                                                       QStringLiteral("(\"Фамилия\") <= 5"));
        // Guards the replacement above. If the wording of the schema changed and the searched text
        // were no longer found, the table would keep its limit of 50 and the checks below would
        // fail for a misleading reason.
        QVERIFY(narrow != schema);
        engine->execute(narrow, {});
    }
    Desk desk(reg);
    desk.commandAndReset(kInsert, pupil(QStringLiteral("Ким")));
    QCOMPARE(desk.view.columns()[std::size_t(desk.column("Фамилия"))].maxLength, 5);
    QCOMPARE(desk.view.columns()[std::size_t(desk.column("Имя"))].maxLength, 50);
    QVERIFY(desk.view.edit());
    try {
        // Seven characters against a limit of five. The view refuses them as the field is set,
        // before a statement is sent; the second half of the test sends the same surname straight
        // to the engine and expects the same wording.
        desk.view.setFieldText(desk.column("Фамилия"), QStringLiteral("Петрова"));
        QFAIL("a value longer than the register's own size was taken");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("«Фамилия» длиннее 5 символов")), qPrintable(e.text()));
    }
    desk.view.cancel();
    try {
        desk.commandAndReset(kInsert, pupil(QStringLiteral("Петрова")));
        QFAIL("the engine took a value longer than the register's own size");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("«Фамилия» длиннее 5 символов")), qPrintable(e.text()));
    }
}

void EnginesTest::delete_numberComparedAsNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("left");
    QTest::newRow("the first pupil") << "1" << false << 1;
    // A number that matches nobody is a valid delete that removes no row, so both pupils stay and
    // nothing is thrown. The two rows below differ: their text is no number at all, and the delete
    // must fail.
    QTest::newRow("nobody with that number") << "99" << false << 2;
    QTest::newRow("no current row") << "" << true << 2;
    QTest::newRow("not a number") << "1a" << true << 2;
}

void EnginesTest::delete_numberComparedAsNumber()
{
    QFETCH(QString, number);
    QFETCH(bool, fails);
    QFETCH(int, left);
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(2);
    Desk desk(reg);
    desk.view.open();
    try {
        // The number is bound as a number made from text. "1a" must be refused as a whole and not
        // read as 1, which would delete the first pupil.
        desk.commandAndReset(QStringLiteral("delete from BD where № = ?"), {Param::numberFromText(number, "№")});
        QVERIFY(!fails);
    } catch (const DbError &e) {
        QVERIFY2(fails, qPrintable(e.text()));
        // The view was open before the attempt, so this shows that the refused command closed it.
        QVERIFY(!desk.view.isActive());
        QVERIFY(e.text().contains(QStringLiteral("№")));
    }
    // Counted through a newly opened engine, so the result is what the register holds and not what
    // the desk's view shows. It is checked after failures too, where both pupils must remain.
    QCOMPARE(reg.open()->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(left));
}

void EnginesTest::sequences_requeryAndCommandAndReset()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(3);
    Desk desk(reg);
    desk.view.open(); // the stored statement, without a blank before "from"
    QCOMPARE(desk.view.rowCount(), 3);
    QCOMPARE(desk.view.currentRow(), 0);
    const QString surname = desk.at(1, "Фамилия");
    desk.requery(ViewRequest::matching(QStringLiteral("Фамилия"), surname));
    QVERIFY(desk.view.rowCount() >= 1);
    for (int r = 0; r < desk.view.rowCount(); ++r)
        QCOMPARE(desk.at(r, "Фамилия"), surname);
    // The view is still narrowed to one surname here. The command has to drop that search and show
    // the whole register from its first row: three filled pupils and the new one make 4.
    desk.commandAndReset(kInsert, pupil(QStringLiteral("Новенький")));
    QCOMPARE(desk.view.rowCount(), 4);
    QCOMPARE(desk.view.sql(), QStringList{QStringLiteral("select * from BD")});
    QCOMPARE(desk.view.currentRow(), 0);
}

void EnginesTest::failedStatement_leavesViewClosedWithStatement()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(1);
    Desk desk(reg);
    desk.view.open();
    QVERIFY_THROWS_EXCEPTION(DbError, desk.commandAndReset(kInsert, pupil("Ошибка", "31.02.2010")));
    QVERIFY(!desk.view.isActive());
    // The view holds the statement that failed, not the list it showed before, while its rows are
    // gone. The requery below then finds 1 pupil, so the refused insert left nothing behind.
    QCOMPARE(desk.view.sql(), QStringList{kInsert});
    QCOMPARE(desk.view.rowCount(), 0);
    // The next operation opens it again as usual.
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QCOMPARE(desk.view.rowCount(), 1);
}

void EnginesTest::sortStatements_orderAsAsked()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    // Twelve pupils less number 2 give a gap and numbers of two digits. Sorted as text they would
    // come as 1, 10, 11, 12, 3; the loop below asks for 1, 3, 4 and so on up to 12.
    reg.fill(12);
    reg.otherDesk(QStringLiteral("delete from BD where № = 2"));
    Desk desk(reg);
    desk.requery(ViewRequest::orderedBy(QStringLiteral("№")));
    QCOMPARE(desk.view.rowCount(), 11);
    for (int r = 1; r < desk.view.rowCount(); ++r)
        QVERIFY(desk.at(r - 1, "№").toLongLong() < desk.at(r, "№").toLongLong());
    QVERIFY(desk.view.columns()[std::size_t(desk.column("№"))].numeric);
    QVERIFY(desk.view.columns()[std::size_t(desk.column("№"))].readOnly);
    QCOMPARE(desk.view.columns()[std::size_t(desk.column("Фамилия"))].maxLength, 50);
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Дата рождения")));
    QCOMPARE(desk.view.rowCount(), 11);
}

void EnginesTest::numbers_neverReused()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(3);
    // The highest number is the one deleted. An engine that took the highest number present plus
    // one would give out 3 again, while the new pupil must get 4.
    reg.otherDesk(QStringLiteral("delete from BD where № = 3"));
    Desk desk(reg);
    desk.commandAndReset(kInsert, pupil("Следующий"));
    desk.requery(ViewRequest::matching(QStringLiteral("Фамилия"), "Следующий"));
    QCOMPARE(desk.at(0, "№"), QStringLiteral("4"));
}

namespace {

// Every row of a view as it shows them, NULL apart from empty.
QStringList shownRows(const RecordView &v)
{
    // One string per row, in the order shown, so comparing two such lists checks the order of the
    // rows as well as their cells.
    QStringList rows;
    for (int r = 0; r < v.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < v.columnCount(); ++c)
            cells << (v.isNull(r, c) ? QStringLiteral("<NULL>") : v.text(r, c));
        rows << cells.join(u'|');
    }
    return rows;
}

} // namespace

void EnginesTest::sortOfUnchangedRegister_sameAsReadingAgain_data()
{
    // Either a word the test turns into an action of its own desk (search, add, edit) or the SQL
    // another program runs. An empty text stands for doing nothing.
    QTest::addColumn<QString>("between"); // what happens between two sorts
    QTest::addColumn<bool>("readAgain");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("a search") << "search" << false;
    QTest::newRow("another program adds") << "insert into BD (Фамилия, Имя) values ('Аа', 'Новый')" << true;
    QTest::newRow("another program changes the sorted column") << "update BD set Фамилия = 'Яя' where № = 3" << true;
    // The order by surname would not change here, but a register counts as unchanged only as a
    // whole: the rows held would show the old address.
    QTest::newRow("another program changes another column") << "update BD set Адрес = 'ул. Новая' where № = 5" << true;
    QTest::newRow("another program deletes") << "delete from BD where № = 7" << true;
    // A statement that changed no row leaves the register as it was.
    QTest::newRow("another program writes nothing") << "update BD set Имя = 'x' where № < 0" << false;
    QTest::newRow("this desk adds") << "add" << true;
    QTest::newRow("this desk stores a grid edit") << "edit" << true;
}

void EnginesTest::sortOfUnchangedRegister_sameAsReadingAgain()
{
    QFETCH(QString, between);
    QFETCH(bool, readAgain);
    if (TestRegister::onPostgres())
        QVERIFY2(ownServer().isValid(), "the test's own server did not start");
    TestRegister reg(TestRegister::onPostgres() ? ownServer().uri() : QString());
    QVERIFY(reg.isValid());
    reg.fill(60); // surnames and classes repeat: equal values keep the table's order
    Desk desk(reg);
    desk.requery(ViewRequest::allPupils());
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    // The number tells one reading of the register from another. Rows put in a new order keep it
    // and rows read afresh get a different one, so comparing it at the end shows which of the two
    // happened.
    const std::uint64_t first = desk.view.snapshot()->serial();
    if (between == u"search") {
        // The search replaces the rows in the view, yet the sorts after it must come back with the
        // first serial: the full list read earlier has to outlast a search.
        desk.requery(ViewRequest::matching(QStringLiteral("Класс"), QStringLiteral("5а")));
    } else if (between == u"add") {
        desk.commandAndReset(kInsert, pupil(QStringLiteral("Абрамов")));
    } else if (between == u"edit") {
        desk.view.setCurrentRow(4);
        QVERIFY(desk.view.edit());
        desk.view.setFieldText(desk.column("Фамилия"), QStringLiteral("Бб"));
        desk.view.post();
    } else if (!between.isEmpty()) {
        reg.otherDesk(between);
    }
    // Sorted by other columns and back, the rows are what a desk reading
    // the register now shows, equal values in the same order.
    for (const char *column : {"Адрес", "Класс", "№", "Фамилия"}) {
        desk.requery(ViewRequest::orderedBy(QString::fromUtf8(column)));
        // A new desk has no rows from an earlier reading, so it has to fetch them. That makes it
        // the measure for the sorted rows of the first desk, whichever way those came about.
        Desk fresh(reg);
        fresh.requery(ViewRequest::orderedBy(QString::fromUtf8(column)));
        QCOMPARE(shownRows(desk.view), shownRows(fresh.view));
    }
    // Nothing changed: the rows were ordered again, not read again.
    QCOMPARE(desk.view.snapshot()->serial() == first, !readAgain);
}

void EnginesTest::twoDesks_addedPupilSeenOnNextOpen()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    Desk a(reg), b(reg);
    a.view.open();
    b.view.open();
    // Both views are open before the pupil is added; that is what lets the next line show that an
    // open view does not change by itself.
    a.commandAndReset(kInsert, pupil("С первой парты"));
    QCOMPARE(b.view.rowCount(), 0); // a snapshot: not yet
    b.requery(ViewRequest::allPupils());
    QCOMPARE(b.view.rowCount(), 1);
    QCOMPARE(b.at(0, "Фамилия"), QStringLiteral("С первой парты"));
}

void EnginesTest::twoDesks_sameColumnEdited_secondRefused()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(1);
    Desk a(reg), b(reg);
    a.view.open();
    b.view.open();
    const int surname = a.column("Фамилия");
    a.view.edit();
    a.view.setFieldText(surname, QStringLiteral("Первая"));
    b.view.edit();
    b.view.setFieldText(surname, QStringLiteral("Вторая"));
    b.view.setFieldText(b.column("Город"), QStringLiteral("Тула"));
    // Both edits began from the same stored surname. The first to post wins; the second then finds
    // a surname other than the one it started from and has to be refused.
    a.view.post();
    try {
        b.view.post();
        QFAIL("the second desk overwrote the first one's change");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("изменена другой программой")), qPrintable(e.text()));
    }
    // The refused view stays in its edit, so what was typed is not lost and the user can still
    // decide to cancel it.
    QCOMPARE(b.view.state(), RecordView::State::Edit);
    Desk c(reg);
    c.view.open();
    QCOMPARE(c.at(0, "Фамилия"), QStringLiteral("Первая"));
    // Nobody else touched the city, but it was posted together with the refused surname. The
    // change is stored whole or not at all, so the city must not have gone in alone.
    QVERIFY(c.at(0, "Город") != QStringLiteral("Тула"));
}

void EnginesTest::twoDesks_deletedWhileEdited_refused()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(2);
    Desk a(reg), b(reg);
    a.view.open();
    b.view.open();
    b.view.edit();
    b.view.setFieldText(b.column("Имя"), QStringLiteral("Пётр"));
    // Both desks stand on the same first row, so this removes the very pupil the second desk is
    // editing.
    a.view.deleteCurrent();
    try {
        b.view.post();
        QFAIL("a change to a deleted pupil was reported as stored");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("удалена другой программой")), qPrintable(e.text()));
    }
    // Deleting what is already gone is no failure.
    b.view.cancel();
    // The second view still shows the pupil from its old reading, so the delete is sent and finds
    // nothing. One of the two pupils must be left: the second delete may not take the next row
    // instead.
    b.view.deleteCurrent();
    QCOMPARE(reg.open()->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(1));
}

void EnginesTest::serverRestarted_operationFailsThenReconnects()
{
    if (!TestRegister::onPostgres())
        QSKIP("a file has no server to restart; a missing file coming back is tested with the SQLite engine");
    // A server of the test's own: the shared one serves other tests meanwhile.
    OwnServer &server = ownServer();
    QVERIFY2(server.isValid(), "the test's own server did not start");
    TestRegister reg(server.uri());
    QVERIFY(reg.isValid());
    reg.fill(2);
    Desk desk(reg);
    desk.view.open();
    // A command on the connection the server dropped is reported, and not
    // sent again: it may have been carried out before the connection went.
    TestRegister::restartServer(server.pgCtl());
    try {
        desk.commandAndReset(kInsert, pupil("После перезапуска"));
        QFAIL("an operation on a connection the server dropped was reported as done");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("Связь с сервером")), qPrintable(e.text()));
        // The message for the user is in the program's own words, and the server's text is kept
        // apart in details(). The next check looks for the English word "server" to see that none
        // of it leaked into the message.
        QVERIFY2(!e.details().isEmpty(), "the server's own words are kept for the details");
        QVERIFY2(!e.text().contains(QStringLiteral("server")), qPrintable(e.text()));
        QVERIFY(!desk.view.isActive());
    }
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Имя")));
    // Two as before: the insert reported as failed did not reach the register, and the requery
    // alone was enough to connect again.
    QCOMPARE(desk.view.rowCount(), 2);
    // Reading needs no second try from the user: the connection is made
    // again and the statement read once more.
    TestRegister::restartServer(server.pgCtl());
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Имя")));
    QCOMPARE(desk.view.rowCount(), 2);
}

namespace {

// The server process serving a connection, stopped as a hung or swapped-out
// server would be, and always let go on again.
class StoppedServerProcess {
public:
    explicit StoppedServerProcess(qint64 pid) : pid_(pid) { stopped_ = TestPlatform::pause(pid_); }
    // Checks that fail leave the test early, and without this the server process would stay paused
    // after the test.
    ~StoppedServerProcess() { resume(); }
    StoppedServerProcess(const StoppedServerProcess &) = delete;
    StoppedServerProcess &operator=(const StoppedServerProcess &) = delete;
    bool isStopped() const { return stopped_; }
    void resume()
    {
        // Resumes only what was really paused, and once: the flag is cleared afterwards, so the
        // destructor does nothing after an explicit resume().
        if (stopped_)
            TestPlatform::resume(pid_);
        stopped_ = false;
    }

private:
    qint64 pid_;
    bool stopped_ = false;
};

} // namespace

void EnginesTest::serverNotAnswering_statementGivenUpThenReconnects_data()
{
    QTest::addColumn<bool>("command");
    QTest::newRow("a search") << false;
    QTest::newRow("an add") << true;
}

void EnginesTest::serverNotAnswering_statementGivenUpThenReconnects()
{
    if (!TestRegister::onPostgres())
        QSKIP("a file has no server that could stop answering");
    QFETCH(bool, command);
    qputenv("PUPIL_REGISTER_SERVER_TIMEOUT", "2");
    // Unset on every way out of the test, failed checks included, so the two-second limit does not
    // reach the tests that run after it.
    const auto unset = qScopeGuard([] { qunsetenv("PUPIL_REGISTER_SERVER_TIMEOUT"); });
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(2);
    Desk desk(reg);
    desk.view.open();
    // Asked over the desk's own connection, because the function names the process serving the
    // connection it runs on. It has to be asked before the pause, while that process can still
    // answer.
    const auto pid = desk.connection.engine().select(QStringLiteral("select pg_backend_pid()"), {});
    StoppedServerProcess stopped(pid->text(0, 0).toLongLong());
    QVERIFY2(stopped.isStopped(), "the server process could not be stopped");
    // Started once the process is paused, so it measures the wait alone. With an answer time of 2
    // seconds the statement must give up after at least 1900 ms, which leaves a little room for
    // the clock, and before 10 seconds.
    QElapsedTimer waited;
    waited.start();
    try {
        if (command)
            desk.commandAndReset(kInsert, pupil(QStringLiteral("Без ответа")));
        else
            desk.requery(ViewRequest::matching(QStringLiteral("Фамилия"), QStringLiteral("Иванов")));
        QFAIL("a statement the server never answered was reported as done");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("не отвечает")), qPrintable(e.text()));
        QCOMPARE(e.kind(), DbError::Kind::NoAnswer);
        QVERIFY(!desk.view.isActive());
    }
    // Given up after the answer time, not waited on for ever.
    QVERIFY2(waited.elapsed() >= 1900 && waited.elapsed() < 10000, qPrintable(QString::number(waited.elapsed())));
    stopped.resume();
    // The next operation connects again and works. An add the server
    // took before it stopped may be there; it was never sent twice.
    desk.requery(ViewRequest::allPupils());
    QVERIFY2(desk.view.rowCount() == 2 || (command && desk.view.rowCount() == 3),
             qPrintable(QString::number(desk.view.rowCount())));
}

void EnginesTest::longStatement_showsBusyIndicatorUntilItEnds()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    QList<bool> shown;
    LongWork::setIndicator([&](bool s) { shown << s; });
    auto engine = reg.open();
    engine->select(QStringLiteral("select count(*) from BD"), {});
    QVERIFY(shown.isEmpty()); // a quick statement shows nothing
    // Slow on any machine: the server sleeps, or the file's connection
    // sleeps in a function of the test's and then works on for a while.
    QString slow = QStringLiteral("select pg_sleep(0.8)");
    if (!TestRegister::onPostgres()) {
        // Installed on the very engine that runs the slow statement, since a function added to an
        // SQLite connection exists for that connection only.
        QVERIFY(SlowSql::install(*engine));
        slow = SlowSql::countAfterSleep(600);
    }
    engine->select(slow, {});
    LongWork::setIndicator({});
    // Exactly one showing and one hiding. The callback was taken away just before, because it
    // writes into this local list.
    QCOMPARE(shown, (QList<bool>{true, false}));
}

void EnginesTest::longStatement_cancelled_connectionGoesOn_data()
{
    QTest::addColumn<bool>("command");
    QTest::newRow("a reading") << false;
    QTest::newRow("a command") << true;
}

void EnginesTest::longStatement_cancelled_connectionGoesOn()
{
    QFETCH(bool, command);
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(2);
    auto engine = reg.open();
    // Longer than the second after which the progress shows; on the file
    // the sleep comes first, and the steps after it are where it is
    // interrupted.
    QString slow = QStringLiteral("select pg_sleep(30)");
    if (!TestRegister::onPostgres()) {
        QVERIFY(SlowSql::install(*engine));
        slow = SlowSql::countAfterSleep(1100);
    }
    // Set only now, after the register is filled and the engine opened, so that nothing but the
    // slow statement can be cancelled by it.
    CancelOnProgress cancel;
    try {
        if (command)
            engine->execute(slow, {});
        else
            engine->select(slow, {});
        QFAIL("the statement ran to its end although it was cancelled");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbError::Kind::Cancelled);
        QCOMPARE(e.text(), QStringLiteral("Действие отменено, в окне прежний список учеников"));
    }
    QCOMPARE(cancel.doing.size(), 1);
    QVERIFY(!cancel.doing.first().isEmpty());
    // The request has to be used up by the statement it stopped. Left standing, it would cancel
    // the next one, which must return its count of 2 over the same connection.
    QVERIFY(!LongWork::cancelRequested());
    // The same connection serves the next statement.
    QCOMPARE(engine->select(QStringLiteral("select count(*) from BD"), {})->text(0, 0), QStringLiteral("2"));
}

void EnginesTest::longReading_tellsRowsReadSoFar()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    auto engine = reg.open();
    // Rows that come slowly, one after the other.
    QString slow = QStringLiteral("select x, pg_sleep(0.0002) from generate_series(1, 100000) x");
    if (!TestRegister::onPostgres()) {
        // Called for each step of the recursion below. A million steps of at least 20 microseconds
        // make 20 seconds or more, as do 100,000 rows of 0.2 ms on the server, so progress is
        // reported long before the end.
        QVERIFY(SlowSql::install(*engine, [] { QThread::usleep(20); }));
        slow = QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c "
                              "where x < 1000000 and pupil_test_step()) select x from c");
    }
    QList<qint64> rows;
    // Reports may come before the first row, with a count of 0, and these do not cancel. The last
    // count collected is therefore the one that led to the cancel, and it must lie above zero and
    // below the full number of rows.
    LongWork::setProgress([&](const LongWork::Status &status) {
        rows << status.rows;
        if (status.rows > 0)
            LongWork::requestCancel();
    });
    const auto unset = qScopeGuard([] { LongWork::setProgress({}); });
    try {
        engine->selectRows(slow, {});
        QFAIL("the reading ran to its end although it was cancelled");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbError::Kind::Cancelled);
    }
    QVERIFY(!rows.isEmpty());
    QVERIFY2(rows.last() > 0 && rows.last() < 1000000, qPrintable(QString::number(rows.last())));
}

void EnginesTest::cancelledReading_viewShowsWhatItShowed_data()
{
    QTest::addColumn<QString>("doing");
    // The text serves twice: it picks the action in the test, and it is the name the progress
    // report is expected to give for that work.
    QTest::newRow("a search") << "Поиск учеников";
    QTest::newRow("a sort after another desk's change") << "Чтение учеников";
    QTest::newRow("an add") << "Изменение реестра";
}

void EnginesTest::cancelledReading_viewShowsWhatItShowed()
{
    QFETCH(QString, doing);
    TestRegister reg;
    QVERIFY(reg.isValid());
    Desk desk(reg);
    for (const char *surname : {"Яковлев", "Борисов", "Миронов"})
        desk.connection.engine().execute(kInsert, pupil(QString::fromUtf8(surname)));
    const ViewRequest bySurname = ViewRequest::orderedBy(QStringLiteral("Фамилия"));
    desk.requery(bySurname);
    // Moved off the first row, so that a view that was reset to row 0 after the cancel would be
    // noticed.
    desk.view.setCurrentRow(1);
    const QStringList before{QStringLiteral("Борисов"), QStringLiteral("Миронов"), QStringLiteral("Яковлев")};
    const auto shown = [&] {
        QStringList s;
        for (int r = 0; r < desk.view.rowCount(); ++r)
            s << desk.at(r, QStringLiteral("Фамилия"));
        return s;
    };
    QCOMPARE(shown(), before);
    // Without a change from outside, the sort by first name could be done on the rows already held
    // and would not wait for the register. It has to come before the register is held below, or it
    // would wait itself.
    if (doing == u"Чтение учеников")
        reg.otherDesk(kInsert, pupil(QStringLiteral("Астахов")));
    // While this lives, the desk's work cannot go through, so it lasts long enough for progress to
    // show and be cancelled. It is an optional so that the register can be let go in the middle of
    // the test.
    std::optional<HeldRegister> held(std::in_place, reg);
    QVERIFY(held->isHeld());
    CancelOnProgress cancel;
    try {
        if (doing == u"Поиск учеников")
            desk.requery(ViewRequest::matching(QStringLiteral("Фамилия"), QStringLiteral("Миронов")));
        else if (doing == u"Изменение реестра")
            desk.commandAndReset(kInsert, pupil(QStringLiteral("Отменённый")));
        else
            desk.requery(ViewRequest::orderedBy(QStringLiteral("Имя")));
        QFAIL("the work ran to its end although it was cancelled");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbError::Kind::Cancelled);
    }
    QVERIFY(!cancel.doing.isEmpty());
    // Where the file's lock holds up the reading of its version, the
    // reading of the rows has not begun.
    QVERIFY2(cancel.doing.first() == doing || cancel.doing.first() == u"Чтение учеников",
             qPrintable(cancel.doing.join(u',')));
    // A cancelled operation differs from a failed one, which closes the view: the list, the
    // current row and the request behind them must all be what they were before.
    QVERIFY(desk.view.isActive());
    QCOMPARE(shown(), before);
    QCOMPARE(desk.view.currentRow(), 1);
    QCOMPARE(desk.view.request().kind, ViewRequest::Kind::OrderedBy);
    QCOMPARE(desk.view.request().column, QStringLiteral("Фамилия"));
    held.reset();
    // Let go, the register reads again, without the cancelled add.
    desk.requery(ViewRequest::allPupils());
    // The three pupils added at the start, and in the sorting case the one the other desk added as
    // well. The cancelled add would show as a fourth in its own case.
    QCOMPARE(desk.view.rowCount(), doing == u"Чтение учеников" ? 4 : 3);
}

// Makes a main() with a QCoreApplication and no GUI, as these tests open no window. The moc file
// is included below because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(EnginesTest)
#include "tst_engines.moc"

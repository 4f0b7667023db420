// The contract every register engine keeps, run once per engine: values
// travel bound and arrive exactly, the register's rules hold, the record
// view's sequences work, and two desks sharing one register never
// overwrite each other's changes.

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/LongWork.h"
#include "data/RecordView.h"
#include "support/Desk.h"
#include "support/SlowSql.h"
#include "support/TestRegister.h"

#include <QTest>

namespace {

const QString kInsert = QStringLiteral("insert into BD (Фамилия, Имя, Отчество, [Дата рождения], Класс, Школа, "
                                       "Город, Адрес, [Домашний телефон]) values (?, ?, ?, ?, ?, ?, ?, ?, ?)");

Params pupil(const QString &surname, const QString &birth = QString(), const QString &cls = QStringLiteral("5А"))
{
    Params p;
    for (const QString &v : {surname, QStringLiteral("Имя"), QStringLiteral("Отчество"), birth, cls,
                             QStringLiteral("Школа № 1"), QStringLiteral("Город"), QStringLiteral("Адрес"),
                             QStringLiteral("123-45-67")})
        p.push_back(Param::fromText(v));
    return p;
}


} // namespace

class EnginesTest : public QObject {
    Q_OBJECT

private slots:
    void boundValues_storedExactly_data();
    void boundValues_storedExactly();
    void registerRules_data();
    void registerRules();
    void delete_numberComparedAsNumber_data();
    void delete_numberComparedAsNumber();
    void sequences_requeryAndCommandAndReset();
    void failedStatement_leavesViewClosedWithStatement();
    void sortStatements_orderAsAsked();
    void numbers_neverReused();
    void twoDesks_addedPupilSeenOnNextOpen();
    void twoDesks_sameColumnEdited_secondRefused();
    void twoDesks_deletedWhileEdited_refused();
    void serverRestarted_operationFailsThenReconnects();
    void longStatement_showsBusyIndicatorUntilItEnds();
};

void EnginesTest::boundValues_storedExactly_data()
{
    QTest::addColumn<QString>("surname");
    QTest::newRow("apostrophe") << "Д'Артаньян";
    QTest::newRow("double quotes") << "мкр. \"Солнечный\"";
    QTest::newRow("spaces kept") << "  Мария ";
    QTest::newRow("statement text") << "'); drop table BD; --";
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
    QTest::newRow("leap day") << "Дата рождения" << "29.02.2012" << "";
    QTest::newRow("31 February") << "Дата рождения" << "31.02.2010" << notDate;
    QTest::newRow("1900 not leap") << "Дата рождения" << "29.02.1900" << notDate;
    QTest::newRow("month 13") << "Дата рождения" << "01.13.2010" << notDate;
    QTest::newRow("no leading zeros") << "Дата рождения" << "1.1.2010" << notDate;
    QTest::newRow("year 0") << "Дата рождения" << "01.01.0000" << notDate;
    QTest::newRow("words") << "Дата рождения" << "вчера" << notDate;
    QTest::newRow("50 characters") << "Фамилия" << QString(50, QChar(u'Щ')) << "";
    QTest::newRow("51 characters") << "Фамилия" << QString(51, QChar(u'Щ')) << "«Фамилия» длиннее 50 символов";
    QTest::newRow("201 in address") << "Адрес" << QString(201, QChar(u'а')) << "«Адрес» длиннее 200 символов";
}

void EnginesTest::registerRules()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    TestRegister reg;
    QVERIFY(reg.isValid());
    auto engine = reg.open();
    const QString sql = QStringLiteral("insert into BD ([%1]) values (?)").arg(column);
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

void EnginesTest::delete_numberComparedAsNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("left");
    QTest::newRow("the first pupil") << "1" << false << 1;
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
        desk.commandAndReset(QStringLiteral("delete from BD where № = ?"), {Param::numberFromText(number, "№")});
        QVERIFY(!fails);
    } catch (const DbError &e) {
        QVERIFY2(fails, qPrintable(e.text()));
        QVERIFY(!desk.view.isActive());
        QVERIFY(e.text().contains(QStringLiteral("№")));
    }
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
    reg.otherDesk(QStringLiteral("delete from BD where № = 3"));
    Desk desk(reg);
    desk.commandAndReset(kInsert, pupil("Следующий"));
    desk.requery(ViewRequest::matching(QStringLiteral("Фамилия"), "Следующий"));
    QCOMPARE(desk.at(0, "№"), QStringLiteral("4"));
}

void EnginesTest::twoDesks_addedPupilSeenOnNextOpen()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    Desk a(reg), b(reg);
    a.view.open();
    b.view.open();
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
    a.view.post();
    try {
        b.view.post();
        QFAIL("the second desk overwrote the first one's change");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("изменена другой программой")), qPrintable(e.text()));
    }
    QCOMPARE(b.view.state(), RecordView::State::Edit);
    Desk c(reg);
    c.view.open();
    QCOMPARE(c.at(0, "Фамилия"), QStringLiteral("Первая"));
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
    a.view.deleteCurrent();
    try {
        b.view.post();
        QFAIL("a change to a deleted pupil was reported as stored");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("удалена другой программой")), qPrintable(e.text()));
    }
    // Deleting what is already gone is no failure.
    b.view.cancel();
    b.view.deleteCurrent();
    QCOMPARE(reg.open()->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(1));
}

void EnginesTest::serverRestarted_operationFailsThenReconnects()
{
    if (!TestRegister::onPostgres())
        QSKIP("a file has no server to restart; a missing file coming back is tested with the SQLite engine");
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(2);
    Desk desk(reg);
    desk.view.open();
    TestRegister::restartServer();
    try {
        desk.requery(ViewRequest::orderedBy(QStringLiteral("Имя")));
        QFAIL("an operation on a connection the server dropped was reported as done");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("Связь с сервером")), qPrintable(e.text()));
        QVERIFY(!desk.view.isActive());
    }
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Имя")));
    QCOMPARE(desk.view.rowCount(), 2);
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
        QVERIFY(SlowSql::install(*engine));
        slow = SlowSql::countAfterSleep(600);
    }
    engine->select(slow, {});
    LongWork::setIndicator({});
    QCOMPARE(shown, (QList<bool>{true, false}));
}

QTEST_GUILESS_MAIN(EnginesTest)
#include "tst_engines.moc"

// A register shared by several desks: what another program changed is seen
// by the next sort however it was written, a delete removes the pupil the
// desk was shown or none, a stored change lands on that pupil or nowhere, a
// login with rights on BD alone does a desk's work, a read-only login reads
// and is told why it may not write, and a change held open on one pupil
// keeps no desk waiting on another.

#include "data/schema/DbError.h"
#include "data/view/DeletedPupils.h"
#include "data/view/RecordView.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/Transaction.h"
#include "operations/DeletePage.h"
#include "support/Desk.h"
#include "support/ServerLogins.h"
#include "support/TestRegister.h"
#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QUrl>
#include <cstdio>

namespace {

// Takes the nine values that pupil() builds, in that order. It has no place for the number, which
// the database gives, so a test that must fix numbers uses insertWhole instead.
const QString kInsert = RegisterSchema::insertStatement();

// Builds the parameters by position: surname, name, then seven fixed values, so the order must
// stay that of the insert statement. Pupils differ by surname alone unless a name is given, which
// is why the tests look rows up by surname.
Params pupil(const QString &surname, const QString &name = QStringLiteral("Имя"))
{
    Params p{Param::fromText(surname), Param::fromText(name)};
    for (const QString &v : {QStringLiteral("Отчество"), QStringLiteral("01.09.2012"), QStringLiteral("5А"),
                             QStringLiteral("Школа № 1"), QStringLiteral("Город"), QStringLiteral("Адрес"),
                             QStringLiteral("123-45-67")})
        p.push_back(Param::fromText(v));
    return p;
}

// The order matters: stored one by one in a new register, these get № 1 to 12. The tests count on
// Портос being № 2, Арамис № 3 and Д'Артаньян № 4, each at the row one below its number.
const QStringList kFirst = {QStringLiteral("Атос"),    QStringLiteral("Портос"),   QStringLiteral("Арамис"),
                            QStringLiteral("Д'Артаньян"), QStringLiteral("Планше"),  QStringLiteral("Тревиль"),
                            QStringLiteral("Бонасье"), QStringLiteral("Рошфор"),   QStringLiteral("Винтер"),
                            QStringLiteral("Бекингем"), QStringLiteral("Фельтон"), QStringLiteral("Кокнар")};
// Shares no surname with kFirst and is shorter, so a view that kept any old row, or only overwrote
// the first eight, differs from it. № 4 passes from Д'Артаньян to Кузнецова.
const QStringList kSecond = {QStringLiteral("Иванова"),  QStringLiteral("Петров"),   QStringLiteral("Сидорова"),
                             QStringLiteral("Кузнецова"), QStringLiteral("Смирнов"), QStringLiteral("Попова"),
                             QStringLiteral("Васильев"), QStringLiteral("Соколова")};

// Stores the surnames in list order, so that numbers follow the list. The connection is the
// function's own and ends on return, before any desk reads.
void fillWith(const TestRegister &reg, const QStringList &surnames)
{
    auto e = reg.open();
    for (const QString &s : surnames)
        e->execute(kInsert, pupil(s));
}

// Searches the rows as the desk last read them, not the register, so a pupil already gone from the
// register can still be found. Gives -1 when the surname is not shown.
int rowOf(const Desk &desk, const QString &surname)
{
    return int(desk.values(QStringLiteral("Фамилия")).indexOf(surname));
}

// Compares by character code, not by the register's Russian order. The two agree for kSecond,
// whose surnames all start with a capital and have no Ё; a list with either could need another
// expectation.
QStringList sorted(QStringList l)
{
    std::sort(l.begin(), l.end());
    return l;
}

// Every row of the register as another desk reads it, by №, NULL as
// "<NULL>".
QList<QStringList> storedRows(const TestRegister &reg)
{
    const auto rows = reg.open()->select(QStringLiteral("select * from BD order by №"), {});
    QList<QStringList> out;
    for (std::size_t r = 0; r < rows->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < rows->columnCount(); ++c)
            row << (rows->isNull(r, c) ? QStringLiteral("<NULL>") : rows->text(r, c));
        out << row;
    }
    return out;
}

// The register made again by another program, with kSecond's pupils under
// the numbers kFirst's had: its rows replaced ("rows"), its table dropped
// and made again ("table", on a server), its file replaced ("file").
void remake(const TestRegister &reg, const QString &how)
{
    if (how == u"rows") {
        auto e = reg.open();
        e->execute(QStringLiteral("delete from BD"), {});
        for (int i = 0; i < kSecond.size(); ++i) {
            Params p = pupil(kSecond[i]);
            p.insert(p.begin(), Param::fromInteger(i + 1));
            e->execute(RegisterSchema::insertWhole(true), p);
        }
    } else if (how == u"table") {
        reg.otherDesk(QStringLiteral("drop table \"BD\""));
        PgEngine::createRegister(reg.connectionString());
        fillWith(reg, kSecond);
    } else {
        const QString other = QFileInfo(reg.connectionString()).dir().filePath(QStringLiteral("новый.mdb"));
        SqliteEngine::createRegister(other);
        {
            SqliteEngine e(other);
            e.connect();
            for (const QString &s : kSecond)
                e.execute(kInsert, pupil(s));
        }
        QVERIFY(!Platform::Files::placeReplacing(other, reg.connectionString()).failed());
    }
}

} // namespace

class SharedDesksTest : public QObject {
    Q_OBJECT

private slots:
    void remadeRegister_nextSortShowsIt_staleDeleteRefused_data();
    void remadeRegister_nextSortShowsIt_staleDeleteRefused();
    void remadeRegister_staleStoreRefused_data();
    void remadeRegister_staleStoreRefused();
    void outsideWrite_seenByNextSort_data();
    void outsideWrite_seenByNextSort();
    void oldChangeCounter_removedByOwner_othersToldWhoMustConnect();
    void logins_data();
    void logins();
    void changeHeldOpenOnOnePupil_othersStoredAtOnce();
    void rightRefusedByServer_namesItsObject_data();
    void rightRefusedByServer_namesItsObject();
    void registerHeldOffWriters_readsGoOnAddRefusedSayingSo();
};

void SharedDesksTest::remadeRegister_nextSortShowsIt_staleDeleteRefused_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("every row replaced, numbers given again") << "rows";
    // The last way depends on the storage: a server's table can be dropped under its name, while a
    // file can have another renamed over it. The value of "how" picks the branch in the test.
    if (TestRegister::onPostgres())
        QTest::newRow("table dropped and made again") << "table";
    else
        QTest::newRow("file replaced by a new register") << "file";
}

void SharedDesksTest::remadeRegister_nextSortShowsIt_staleDeleteRefused()
{
    QFETCH(QString, how);
    TestRegister reg;
    QVERIFY(reg.isValid());
    fillWith(reg, kFirst);
    Desk sorting(reg), stale(reg);
    sorting.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    stale.requery(ViewRequest::allPupils());
    QCOMPARE(stale.at(3, "Фамилия"), QStringLiteral("Д'Артаньян"));
    QCOMPARE(stale.at(3, "№"), QStringLiteral("4"));

    // Made again by another program: other pupils under the same numbers.
    remake(reg, how);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(reg.surnames().at(3), QStringLiteral("Кузнецова"));

    // The next sort shows the register as it is now.
    sorting.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QCOMPARE(sorting.values(QStringLiteral("Фамилия")), sorted(kSecond));

    // A view read before still shows the old pupils: deleting one of them
    // deletes nobody else, from the grid or from the delete page.
    stale.view.setCurrentRow(rowOf(stale, QStringLiteral("Планше")));
    try {
        stale.view.deleteCurrent();
        QFAIL("the grid deleted the pupil that now has the number");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("другой ученик")), qPrintable(e.text()));
    }
    stale.view.setCurrentRow(rowOf(stale, QStringLiteral("Д'Артаньян")));
    try {
        DeletePage::deletePupil(stale.view, stale.at(stale.view.currentRow(), "№"));
        QFAIL("the delete page deleted the pupil that now has the number");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("Под № 4 в реестре теперь другой ученик")), qPrintable(e.text()));
    }
    QCOMPARE(reg.surnames(), kSecond);
    // The page shows the register as it is now, and deletes what it shows.
    QCOMPARE(stale.values(QStringLiteral("Фамилия")), kSecond);
    stale.view.setCurrentRow(3);
    DeletePage::deletePupil(stale.view, stale.at(3, "№"));
    QVERIFY(!reg.surnames().contains(QStringLiteral("Кузнецова")));
    QCOMPARE(reg.surnames().size(), kSecond.size() - 1);
}

void SharedDesksTest::remadeRegister_staleStoreRefused_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("statement"); // what the desk's view reads
    const QString every = QStringLiteral("select *from BD");
    // A view without the other names and the birth date tells the pupil by
    // the surname alone.
    const QString surnameOnly = QStringLiteral("select №, Фамилия, Класс from BD");
    for (const QString &statement : {every, surnameOnly}) {
        const QByteArray view = statement == every ? ", every column" : ", a view of the surname and class";
        QTest::newRow("every row replaced" + view) << "rows" << statement;
        if (TestRegister::onPostgres())
            QTest::newRow("table made again" + view) << "table" << statement;
        else
            QTest::newRow("file replaced" + view) << "file" << statement;
    }
}

void SharedDesksTest::remadeRegister_staleStoreRefused()
{
    QFETCH(QString, how);
    QFETCH(QString, statement);
    TestRegister reg;
    QVERIFY(reg.isValid());
    fillWith(reg, kFirst);
    Desk stale(reg);
    stale.requery(statement);
    remake(reg, how);
    if (QTest::currentTestFailed())
        return;
    const QList<QStringList> remade = storedRows(reg);
    const int classCol = int(&RegisterSchema::classColumn() - RegisterSchema::columns().data());

    // Планше had № 5; Смирнов has it now, in the same class as every pupil
    // here, so that the class typed over matches what the register holds.
    stale.view.setCurrentRow(rowOf(stale, QStringLiteral("Планше")));
    stale.view.setFieldText(stale.column("Класс"), QStringLiteral("6Б"));
    try {
        stale.view.post();
        QFAIL("the change was stored into the pupil that now has the number");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("Под № 5 в реестре теперь другой ученик")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("изменение не сохранено")), qPrintable(e.text()));
    }
    QCOMPARE(storedRows(reg), remade);
    QCOMPARE(stale.view.state(), RecordView::State::Edit);
    QCOMPARE(stale.view.currentText(QStringLiteral("Класс")), QStringLiteral("6Б"));
    stale.view.cancel();
    QCOMPARE(stale.view.currentText(QStringLiteral("Класс")), QStringLiteral("5А"));

    // Read again, the view shows who holds the № now, and stores into them.
    stale.requery(statement);
    stale.view.setCurrentRow(rowOf(stale, QStringLiteral("Смирнов")));
    stale.view.setFieldText(stale.column("Класс"), QStringLiteral("6Б"));
    stale.view.post();
    QList<QStringList> expected = remade;
    expected[4][classCol] = QStringLiteral("6Б");
    QCOMPARE(storedRows(reg), expected);
}

void SharedDesksTest::outsideWrite_seenByNextSort_data()
{
    QTest::addColumn<QStringList>("statements"); // run by the server's administrator, on one connection
    // Аавик sorts before every surname in kFirst, so the test can expect the new pupil at row 0
    // without searching.
    const QString insert = QStringLiteral("insert into \"BD\" (\"Фамилия\") values ('Аавик')");
    QTest::newRow("plain insert") << QStringList{insert};
    if (!TestRegister::onPostgres())
        return;
    // Ways a write reaches table BD without any trigger on it firing.
    QTest::newRow("triggers disabled") << QStringList{QStringLiteral("alter table \"BD\" disable trigger all"), insert};
    // The setting lasts for the session, so it affects the insert only if both statements go over
    // the same connection.
    QTest::newRow("replication role replica")
        << QStringList{QStringLiteral("set session_replication_role = replica"), insert};
    // A select from BD also returns the rows of tables that inherit from it, yet an insert into
    // such a table fires none of BD's own triggers.
    QTest::newRow("table inheriting from BD")
        << QStringList{QStringLiteral("create table \"BD: ещё\" () inherits (\"BD\")"),
                       QStringLiteral("insert into \"BD: ещё\" (\"№\", \"Фамилия\") values (1000, 'Аавик')")};
    // Here the view must lose twelve pupils as well as gain one. The check of row 0 would miss old
    // rows left behind; the comparison with a fresh desk does not.
    QTest::newRow("truncate") << QStringList{QStringLiteral("truncate \"BD\""), insert};
}

void SharedDesksTest::outsideWrite_seenByNextSort()
{
    QFETCH(QStringList, statements);
    TestRegister reg;
    QVERIFY(reg.isValid());
    fillWith(reg, kFirst);
    Desk desk(reg);
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QVERIFY(!desk.values(QStringLiteral("Фамилия")).contains(QStringLiteral("Аавик")));
    {
        // The server cases need an administrator, as an ordinary login may not set
        // session_replication_role. A file has no such rights, so the register's own connection
        // will do.
        std::unique_ptr<Engine> admin = TestRegister::onPostgres()
            ? std::unique_ptr<Engine>(new PgEngine(ServerLogins::administrator(reg)))
            : reg.open();
        for (const QString &s : statements)
            admin->execute(s, {});
    }
    // The first sort follows the outside write, the second follows no change at all, and both must
    // give the same rows. The fresh desk has no earlier reading to reuse, so it serves as the
    // measure.
    for (int i = 0; i < 2; ++i) {
        desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
        QCOMPARE(desk.at(0, "Фамилия"), QStringLiteral("Аавик"));
        Desk fresh(reg);
        fresh.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
        QCOMPARE(desk.values(QStringLiteral("Фамилия")), fresh.values(QStringLiteral("Фамилия")));
    }
}

void SharedDesksTest::oldChangeCounter_removedByOwner_othersToldWhoMustConnect()
{
    if (!TestRegister::onPostgres())
        QSKIP("a file never had a change counter");
    TestRegister reg;
    QVERIFY(reg.isValid());
    fillWith(reg, kFirst);
    ServerLogins logins(reg);
    const QString desk2 = logins.make(QStringLiteral("desk"), ServerLogins::deskRights());
    // The counter as an earlier version added it on its owner's first
    // connection (an administrator's connection would remove it again).
    PgEngine owner(reg.connectionString());
    // Connected before the counter is created and used throughout: a new connection by the owner
    // would remove the counter, as ownerDesk does further down.
    owner.connect();
    // The function is not declared security definer, so it runs with the rights of whoever writes
    // to BD. The desk login has none on the counter table, and its insert therefore fails inside
    // the trigger.
    for (const char *s : {
             "create table \"BD: изменения\" (n bigint not null)",
             "insert into \"BD: изменения\" values (0)",
             "create function \"BD: изменение\"() returns trigger language plpgsql as "
             "$$ begin update \"BD: изменения\" set n = n + 1; return null; end $$",
             "create trigger \"BD: изменение\" after insert or update or delete or truncate on \"BD\" "
             "for each statement execute procedure \"BD: изменение\"()",
         })
        owner.execute(QString::fromUtf8(s), {});

    // Another login reads, and a write the old trigger refuses says who
    // must connect, with the statements that remove it.
    Desk other(desk2);
    // A select fires no trigger, so reading works while the counter is still there.
    other.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QCOMPARE(other.view.rowCount(), kFirst.size());
    try {
        other.commandAndReset(kInsert, pupil(QStringLiteral("Новенький")));
        QFAIL("a write refused by the old trigger was reported as done");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("владелец таблицы BD должен один раз подключиться")),
                 qPrintable(e.text()));
        // The message names who must act, while the statements to run are looked for apart from
        // it, in details().
        QVERIFY2(e.details().contains(QStringLiteral("drop trigger if exists \"BD: изменение\" on \"BD\"")),
                 qPrintable(e.details()));
    }

    // The owner's connection removes the counter; then every login writes.
    Desk ownerDesk(reg);
    ownerDesk.view.open();
    // Asks for all three parts in one row: table, function and trigger. to_regclass and
    // to_regprocedure give null for a missing name instead of an error, and tgisinternal leaves
    // out triggers the server makes for constraints.
    const auto left = reg.open()->select(
        QStringLiteral("select to_regclass('\"BD: изменения\"') is null and to_regprocedure('\"BD: изменение\"()') is null "
                       "and not exists (select 1 from pg_trigger where tgrelid = '\"BD\"'::regclass and not tgisinternal)"),
        {});
    QCOMPARE(left->text(0, 0), QStringLiteral("t"));
    // The same desk repeats the insert refused above, so the owner's connection is enough and this
    // login need not start anew.
    other.commandAndReset(kInsert, pupil(QStringLiteral("Новенький")));
    QVERIFY(reg.surnames().contains(QStringLiteral("Новенький")));
}

void SharedDesksTest::logins_data()
{
    QTest::addColumn<QString>("rights");
    QTest::addColumn<bool>("writes");
    QTest::newRow("desk: rights on BD and its sequence") << ServerLogins::deskRights() << true;
    QTest::newRow("read-only: select on BD") << ServerLogins::readerRights() << false;
}

void SharedDesksTest::logins()
{
    if (!TestRegister::onPostgres())
        QSKIP("a file has no logins");
    QFETCH(QString, rights);
    QFETCH(bool, writes);
    TestRegister reg;
    QVERIFY(reg.isValid());
    fillWith(reg, kFirst);
    ServerLogins logins(reg);
    const QString uri = logins.make(writes ? QStringLiteral("desk") : QStringLiteral("reader"), rights);
    // The login's name as the server knows it, needed because the refusal quotes it to the user.
    const QString login = writes ? ServerLogins::name(QStringLiteral("desk")) : ServerLogins::name(QStringLiteral("reader"));

    // Every login reads, sorts and searches, again after an outside change.
    Desk desk(uri);
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QCOMPARE(desk.at(0, "Фамилия"), QStringLiteral("Арамис"));
    reg.otherDesk(kInsert, pupil(QStringLiteral("Аавик")));
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QCOMPARE(desk.at(0, "Фамилия"), QStringLiteral("Аавик"));
    // Typed with a small letter, the search must still find Атос, and nobody else.
    desk.requery(ViewRequest::matching(QStringLiteral("Фамилия"), QStringLiteral("атос")));
    QCOMPARE(desk.view.rowCount(), 1);
    desk.requery(ViewRequest::allPupils());

    const QString readOnly = QStringLiteral("Пользователь «%1» может только читать реестр").arg(login);
    // Runs one action and checks it against the rights: it must finish for a login that writes,
    // and throw the read-only message for one that does not. A failed check returns from this
    // lambda only, so the steps after it still run.
    const auto refusedOrDone = [&](const char *what, const std::function<void()> &act) {
        try {
            act();
            QVERIFY2(writes, qPrintable(QStringLiteral("%1 done by a read-only login").arg(what)));
        } catch (const DbError &e) {
            QVERIFY2(!writes, qPrintable(QStringLiteral("%1: %2 / %3").arg(what, e.text(), e.details())));
            QVERIFY2(e.text().contains(readOnly), qPrintable(e.text()));
        }
    };
    refusedOrDone("an add", [&] { desk.commandAndReset(kInsert, pupil(QStringLiteral("Новенький"))); });
    // Asks the register itself, so an add reported as done but not stored fails, and so does one
    // refused after it was stored.
    QCOMPARE(reg.surnames().contains(QStringLiteral("Новенький")), writes);

    // A grid store: refused, the typing stays until Esc.
    desk.requery(ViewRequest::allPupils());
    desk.view.setCurrentRow(1);
    QVERIFY(desk.view.edit());
    desk.view.setFieldText(desk.column("Имя"), QStringLiteral("Исаак"));
    refusedOrDone("a grid store", [&] { desk.view.post(); });
    // A stored change leaves the edit state and a refused one stays in it. The field reads Исаак
    // in both cases: as the stored value, or as typing not yet lost.
    QCOMPARE(desk.view.state() == RecordView::State::Edit, !writes);
    QCOMPARE(desk.view.currentText(QStringLiteral("Имя")), QStringLiteral("Исаак"));
    // Ends the edit that a refusal left open, before the current row is moved for the delete.
    desk.view.cancel();

    DeletedPupils deleted(desk.connection);
    // Row 2 is № 3, Арамис, the pupil whom the checks below look for by surname and the read-only
    // branch by number.
    desk.view.setCurrentRow(2);
    refusedOrDone("a delete", [&] { DeletePage::deletePupil(desk.view, desk.at(2, "№"), &deleted); });
    QCOMPARE(reg.surnames().contains(QStringLiteral("Арамис")), !writes);
    if (writes) {
        deleted.restoreLatest(desk.view);
        QVERIFY(reg.surnames().contains(QStringLiteral("Арамис")));
        // The numbers handed out go on past the one brought back.
        desk.commandAndReset(kInsert, pupil(QStringLiteral("Последний")));
    } else {
        // A bring-back of a pupil deleted by another desk.
        deleted.remember(*StoredPupil::fromRow(*reg.open()->select(QStringLiteral("select * from BD where № = 3"), {}), 0));
        // Done after the pupil was read and remembered, as the row can no longer be read
        // afterwards. This login could not delete it itself, so another connection does, leaving a
        // real gap for the bring-back to fill.
        reg.otherDesk(QStringLiteral("delete from BD where № = 3"));
        refusedOrDone("a bring-back", [&] { deleted.restoreLatest(desk.view); });
    }
}

void SharedDesksTest::changeHeldOpenOnOnePupil_othersStoredAtOnce()
{
    if (!TestRegister::onPostgres())
        QSKIP("SQLite locks the whole file while a change is held open, as it always did");
    TestRegister reg;
    QVERIFY(reg.isValid());
    fillWith(reg, kFirst);
    Desk desk(reg);
    desk.view.open();
    // Another session changes pupil № 1 and keeps its transaction open.
    std::unique_ptr<Engine> other = reg.open();
    // Declared after the engine it works on, so it is destroyed first. It stays open to the end of
    // the test, and with it the lock on № 1.
    Transaction held(*other);
    other->execute(QStringLiteral("update BD set Имя = 'Занят' where № = 1"), {});

    // A wait on a lock ends in a refusal after 5 s: each of these must be
    // done at once instead.
    desk.commandAndReset(kInsert, pupil(QStringLiteral("Новенький")));
    // Row 1 is № 2, right beside the locked pupil, so a lock wider than one row would show here as
    // a wait.
    desk.view.setCurrentRow(1);
    QVERIFY(desk.view.edit());
    desk.view.setFieldText(desk.column("Имя"), QStringLiteral("Исаак"));
    desk.view.post();
    desk.view.setCurrentRow(2);
    DeletePage::deletePupil(desk.view, desk.at(2, "№"));
    // Sorting reads № 1 too. PostgreSQL gives readers the last committed row without waiting for
    // the open change.
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Имя")));

    // Read past the desk's own view, so the insert and the delete must have reached the register
    // while the other change was still open.
    const QStringList now = reg.surnames();
    QVERIFY(now.contains(QStringLiteral("Новенький")));
    QVERIFY(!now.contains(QStringLiteral("Арамис")));
    QCOMPARE(reg.open()->select(QStringLiteral("select Имя from BD where № = 2"), {})->text(0, 0),
             QStringLiteral("Исаак"));
}

void SharedDesksTest::rightRefusedByServer_namesItsObject_data()
{
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("object");
    QTest::newRow("a delete without DELETE on BD")
        << QStringLiteral("grant select, insert, update on \"BD\" to %1") << "delete" << "таблицу \"BD\"";
    QTest::newRow("Ctrl+Z without USAGE on the sequence")
        << QStringLiteral("grant select, insert, update, delete on \"BD\" to %1") << "bring back"
        << "последовательность \"BD_№_seq\"";
}

// A right the server refuses where the program did not ask beforehand is
// named by its object, as the server's message names it.
void SharedDesksTest::rightRefusedByServer_namesItsObject()
{
    if (!TestRegister::onPostgres())
        QSKIP("a file has no logins");
    QFETCH(QString, rights);
    QFETCH(QString, action);
    QFETCH(QString, object);
    TestRegister reg;
    QVERIFY(reg.isValid());
    fillWith(reg, kFirst);
    ServerLogins logins(reg);
    Desk desk(logins.make(QStringLiteral("desk"), rights));
    desk.requery(ViewRequest::allPupils());
    DeletedPupils deleted(desk.connection);
    try {
        if (action == u"delete") {
            DeletePage::deletePupil(desk.view, desk.at(0, "№"));
        } else {
            const auto first = reg.open()->select(QStringLiteral("select * from BD where № = 1"), {});
            deleted.remember(*StoredPupil::fromRow(*first, 0));
            reg.otherDesk(QStringLiteral("delete from BD where № = 1"));
            deleted.restoreLatest(desk.view);
        }
        QFAIL("done without the right");
    } catch (const DbError &e) {
        const QString told = QStringLiteral("У пользователя «%1» нет прав на %2 на сервере ")
                                 .arg(ServerLogins::name(QStringLiteral("desk")), object);
        QVERIFY2(e.text().startsWith(told), qPrintable(e.text()));
    }
}

// While a restore or an import holds the register against writers, the
// other desks read as usual; an add waits, and is refused once it has
// waited as long as a lock is waited for, saying the register is busy.
void SharedDesksTest::registerHeldOffWriters_readsGoOnAddRefusedSayingSo()
{
    if (!TestRegister::onPostgres())
        QSKIP("SQLite locks the whole file for any write, as it always did");
    TestRegister reg;
    QVERIFY(reg.isValid());
    fillWith(reg, kFirst);
    std::unique_ptr<Engine> restoring = reg.open();
    Transaction held(*restoring);
    restoring->holdOffWriters();

    Desk desk(reg);
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QCOMPARE(desk.view.rowCount(), kFirst.size());
    try {
        desk.commandAndReset(kInsert, pupil(QStringLiteral("Новенький")));
        QFAIL("an add into a register held against writers was reported as done");
    } catch (const DbError &e) {
        QVERIFY2(e.text().startsWith(QStringLiteral("Реестр на сервере %1 занят другой программой дольше 5 с")
                                         .arg(QUrl(reg.connectionString()).toString(QUrl::RemoveScheme).mid(2))),
                 qPrintable(e.text()));
    }
    held.commit();
    desk.commandAndReset(kInsert, pupil(QStringLiteral("Новенький")));
    QVERIFY(reg.surnames().contains(QStringLiteral("Новенький")));
}

// Runs the tests with a core application and no window system. The moc output is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(SharedDesksTest)
#include "tst_shareddesks.moc"

// The SQLite register file: how a new one is made, what table it holds,
// and that values and statements reach it exactly as given.

#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "support/OtherProgram.h"
#include "support/WorkDir.h"
#include "support/TestPlatform.h"

#include <QTest>
#include <sqlite3.h>
#include <optional>

// Exercises SqliteEngine on real files in a WorkDir and checks each result mostly from a second
// connection, OtherProgram, so that what counts is what reached the file and not what the engine
// believes. The first tests cover creation, numbering, bound values and refused statements; the
// later ones cover search indexes and reading the register on several connections at once. For
// those, a Snapshot is compared cell by cell with the rows the other program reads, and the engine
// is asked how many parts it used. Param is made known to the meta type system because one test
// table carries parameter lists.
Q_DECLARE_METATYPE(Param)

namespace {

const QString kInsertSurname = QStringLiteral("insert into BD (Фамилия) values (?)");

// Where a snapshot differs from rows another program read; empty when it
// holds them all, to the byte, in their order.
QString differenceFrom(const Snapshot &snap, const QList<QVariantList> &rows)
{
    // The counts are compared first because the loop below indexes rows by the snapshot's
    // positions; a shorter list would be read past its end.
    if (snap.rowCount() != std::size_t(rows.size()))
        return QStringLiteral("%1 rows instead of %2").arg(snap.rowCount()).arg(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < snap.columnCount(); ++c) {
            const QVariant want = rows[r][c];
            // NULL and empty text are kept apart: a NULL cell matches only an invalid QVariant.
            // Comparing text alone would let the two pass for each other, since a null QString
            // equals an empty one.
            const bool same = snap.isNull(std::size_t(r), c)
                                  ? !want.isValid()
                                  : want.isValid() && snap.text(std::size_t(r), c) == want.toString();
            if (!same)
                return QStringLiteral("row %1, column %2").arg(r).arg(c);
        }
    }
    return {};
}

// A register of 6,000 pupils, read in parts as a large one is by the
// engines it makes, and another program on it that may write cells longer
// than a register allows.
struct RegisterReadInParts {
    WorkDir wd;
    // Optional because the register must exist before the other program opens it, and the file is
    // made only in the constructor's body. Declared after wd, so this connection is closed before
    // the folder object goes.
    std::optional<OtherProgram> other;

    RegisterReadInParts()
    {
        wd.makeRegister(6000);
        other.emplace(wd.registerPath());
        other->exec(QStringLiteral("pragma ignore_check_constraints = 1"));
    }
    // An engine on the register that reads it on four connections.
    std::unique_ptr<SqliteEngine> engine() const
    {
        auto e = std::make_unique<SqliteEngine>(wd.registerPath());
        e->setReadingInParts({1000, 4});
        return e;
    }
    RegisterReadInParts(const RegisterReadInParts &) = delete;
    RegisterReadInParts &operator=(const RegisterReadInParts &) = delete;

    // Runs the statements in order; the first refused, with why, or empty.
    QString run(const QStringList &statements)
    {
        // Nothing is rolled back on a refusal: the statements before it stay in effect. A
        // transaction begun in the list and not ended stays open on this connection after the
        // return, which the uncommitted case relies on.
        for (const QString &sql : statements)
            if (!other->exec(sql))
                return sql + QStringLiteral(": ") + other->error();
        return {};
    }
};

// Opens a connection of its own for each count, so it sees only what has been committed to the
// file.
int rowsInBD(const QString &file)
{
    OtherProgram other(file);
    return other.value(QStringLiteral("select count(*) from BD")).toInt();
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test
// itself: it fills the table for its namesake, which then runs once per row and fetches the
// columns by name. Each test makes its own register, so none depends on what an earlier one left.
class SqliteEngineTest : public QObject {
    Q_OBJECT

private slots:
    void createRegister_readableByOwnerOnly();
    void createRegister_refusesExistingFile_data();
    void createRegister_refusesExistingFile();
    void createRegister_tableBDWithTenColumnsInOrder();
    void number_assignedAndNeverReused();
    void boundValue_storedExactly_data();
    void boundValue_storedExactly();
    void integerValue_readAsSQLiteWritesIt_data();
    void integerValue_readAsSQLiteWritesIt();
    void statement_moreThanOneCommandRefused_data();
    void statement_moreThanOneCommandRefused();
    void refusedStatement_leavesNothingOpen_data();
    void refusedStatement_leavesNothingOpen();
    void searchIndexes_keptUpToDateOnOpen_data();
    void searchIndexes_keptUpToDateOnOpen();
    void everyPupil_readInParts_asTheFileHoldsThem_data();
    void everyPupil_readInParts_asTheFileHoldsThem();
    void everyPupil_readAgainInParts_earlierRowsTakenAsTheyStayed_data();
    void everyPupil_readAgainInParts_earlierRowsTakenAsTheyStayed();
    void everyPupil_stoppedWhileReadInParts_failsThenReadsAgain();
};

void SqliteEngineTest::createRegister_readableByOwnerOnly()
{
    WorkDir wd;
    // The register holds minors' personal data: whatever umask the office
    // computer has, nobody else may read it.
    {
        // With a mask of 0 the system takes no permission away, so the 0600 checked below has to
        // come from createRegister itself. Under a mask of 077 a file made with 0666 would come
        // out as 0600 too and the test would prove nothing.
        const TestPlatform::CreationMask none(0);
        try {
            SqliteEngine::createRegister(wd.registerPath());
        } catch (const DbError &e) {
            QFAIL(qPrintable(e.text()));
        }
    }
    QCOMPARE(TestPlatform::modeOf(wd.registerPath()), 0600);
    QCOMPARE(rowsInBD(wd.registerPath()), 0);
    // SQLite names its rollback journal after the database file; one left here would mean the
    // creating transaction had not been finished.
    QVERIFY(!QFile::exists(wd.registerPath() + QStringLiteral("-journal")));
}

void SqliteEngineTest::createRegister_refusesExistingFile_data()
{
    QTest::addColumn<QString>("existing");
    QTest::newRow("a register with pupils") << "register";
    QTest::newRow("some other file") << "other";
    QTest::newRow("an empty file") << "empty";
}

void SqliteEngineTest::createRegister_refusesExistingFile()
{
    QFETCH(QString, existing);
    WorkDir wd;
    if (existing == u"register")
        wd.makeRegister(3);
    else
        wd.writeFile(existing == u"other" ? QByteArray("Фамилия;Имя\nИванов;Иван\n") : QByteArray());
    // Taken before the first attempt and compared after each, so a file rewritten at the same
    // length is noticed too.
    const QByteArray before = wd.fileHash();

    // Both as the program names it, in the working folder, and in full.
    for (const QString &name : {QStringLiteral("База.mdb"), wd.registerPath()}) {
        try {
            SqliteEngine::createRegister(name);
            // QFAIL leaves the test by returning, not by throwing a DbError, so the handler below
            // cannot take it for the expected refusal.
            QFAIL("an existing file was taken for a new register");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("уже существует")), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QStringLiteral("База.mdb")), qPrintable(e.text()));
        }
        QCOMPARE(wd.fileHash(), before);
    }
    // The register must be the only file in the folder: a refused creation may not leave a
    // temporary file or a journal beside it.
    QCOMPARE(QDir(wd.path()).entryList(QDir::Files), QStringList{QStringLiteral("База.mdb")});
    if (existing == u"register")
        QCOMPARE(rowsInBD(wd.registerPath()), 3);
}

void SqliteEngineTest::createRegister_tableBDWithTenColumnsInOrder()
{
    WorkDir wd;
    wd.makeRegister();
    OtherProgram other(wd.registerPath());
    // Ordering by cid gives the columns as declared, and upper() keeps the spelling of the type
    // out of the test. pk is the column's place in the primary key counted from 1, and 0 for a
    // column outside it.
    const QList<QVariantList> cols =
        other.rows(QStringLiteral("select name, upper(type), pk from pragma_table_info('BD') order by cid"));
    QStringList names;
    for (const QVariantList &c : cols)
        names << c[0].toString();
    // Also guards the indexing below: a missing table gives an empty list, which ends the test
    // here before cols[0] is touched.
    QCOMPARE(names, (QStringList{"№", "Фамилия", "Имя", "Отчество", "Дата рождения", "Класс", "Школа", "Город",
                                 "Адрес", "Домашний телефон"}));
    QCOMPARE(cols[0][1].toString(), QStringLiteral("INTEGER"));
    QCOMPARE(cols[0][2].toString(), QStringLiteral("1"));
    for (qsizetype i = 1; i < cols.size(); ++i) {
        QCOMPARE(cols[i][1].toString(), QStringLiteral("TEXT"));
        QCOMPARE(cols[i][2].toString(), QStringLiteral("0"));
    }
}

void SqliteEngineTest::number_assignedAndNeverReused()
{
    WorkDir wd;
    wd.makeRegister();
    OtherProgram other(wd.registerPath());
    // Read through the other connection while the engine is still open, so each execute must have
    // committed its change by the time it returns.
    const QString numbers = QStringLiteral("select № from BD order by №");
    {
        SqliteEngine engine(wd.registerPath());
        for (const char *s : {"Первый", "Второй", "Третий"})
            engine.execute(kInsertSurname, {Param::fromText(QString::fromUtf8(s))});
        QCOMPARE(other.rows(numbers), (QList<QVariantList>{{"1"}, {"2"}, {"3"}}));

        // A number given up by deleting the last row stays given up: a
        // paper record may still carry it.
        engine.execute(QStringLiteral("delete from BD where № = 3"), {});
        // The table now holds 1 and 2. Numbering from the highest row present would give 3 again;
        // the expected 4 needs the highest number ever given to be remembered.
        engine.execute(kInsertSurname, {Param::fromText(QStringLiteral("Четвёртый"))});
        QCOMPARE(other.rows(numbers), (QList<QVariantList>{{"1"}, {"2"}, {"4"}}));
        engine.execute(QStringLiteral("delete from BD"), {});
    }
    // Also after the file was closed and opened again with an empty table.
    SqliteEngine engine(wd.registerPath());
    // Four numbers have been given and no row is left, so 5 can only come from a counter kept in
    // the file. One held by the engine would be gone with the first engine, and one taken from the
    // rows would start at 1.
    engine.execute(kInsertSurname, {Param::fromText(QStringLiteral("Пятый"))});
    QCOMPARE(other.rows(numbers), (QList<QVariantList>{{"5"}}));
}

void SqliteEngineTest::boundValue_storedExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("isNull");
    QTest::newRow("apostrophe") << QStringLiteral("О'Коннор") << false;
    QTest::newRow("double quotes") << QStringLiteral("Школа \"Радуга\"") << false;
    QTest::newRow("leading and trailing blanks") << QStringLiteral("  Петров  ") << false;
    QTest::newRow("statement text") << QStringLiteral("'; drop table BD; --") << false;
    QTest::newRow("parameter marker and brackets") << QStringLiteral("? [Фамилия] ?") << false;
    QTest::newRow("Ё and ё") << QStringLiteral("Ёлкина Алёна") << false;
    QTest::newRow("line break") << QStringLiteral("ул. Ленина,\nд. 5") << false;
    // Turned into a number on the way, this would come back as 7; the typeof check in the test
    // also catches the change of type.
    QTest::newRow("number-like text") << QStringLiteral("007") << false;
    QTest::newRow("empty text") << QString("") << false;
    QTest::newRow("NULL") << QString() << true;
}

void SqliteEngineTest::boundValue_storedExactly()
{
    QFETCH(QString, value);
    QFETCH(bool, isNull);
    WorkDir wd;
    wd.makeRegister(2);
    const Param p = isNull ? Param::null() : Param::fromText(value);
    // An invalid QVariant is how the other program's rows show NULL, as differenceFrom also
    // assumes.
    const QVariant expected = isNull ? QVariant() : QVariant(value);

    SqliteEngine engine(wd.registerPath());
    // The same value goes into two columns of one statement. The new row gets № 3, so the 1
    // expected here is the count of rows changed and not the number assigned.
    QCOMPARE(engine.execute(QStringLiteral("insert into BD (Фамилия, Класс, Адрес) values (?, ?, ?)"),
                            {p, p, Param::fromText(QStringLiteral("Адрес"))}),
             qint64(1));

    OtherProgram other(wd.registerPath());
    const QList<QVariantList> stored =
        other.rows(QStringLiteral("select Фамилия, Класс, typeof(Фамилия) from BD where № = 3"));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0][0], expected);
    QCOMPARE(stored[0][1], expected);
    QCOMPARE(stored[0][2].toString(), isNull ? QStringLiteral("null") : QStringLiteral("text"));
    QCOMPARE(rowsInBD(wd.registerPath()), 3);

    // Read back by the engine, and found again by the same value bound in a
    // condition.
    const auto snap = engine.select(QStringLiteral("select № from BD where Фамилия is ?"), {p});
    // The condition uses "is" because "=" is never true for NULL, and the NULL case would find no
    // row. Exactly one row also shows that the two pupils made beforehand do not match the value.
    QCOMPARE(snap->rowCount(), std::size_t(1));
    QCOMPARE(snap->text(0, 0), QStringLiteral("3"));
    const auto back = engine.select(QStringLiteral("select Фамилия from BD where № = 3"), {});
    // Needed beside the text check below, where a null and an empty QString compare as equal.
    QCOMPARE(back->isNull(0, 0), isNull);
    QCOMPARE(back->text(0, 0), isNull ? QString() : value);
}

void SqliteEngineTest::integerValue_readAsSQLiteWritesIt_data()
{
    QTest::addColumn<QString>("literal");
    QTest::newRow("zero") << QStringLiteral("0");
    QTest::newRow("one digit") << QStringLiteral("7");
    QTest::newRow("negative") << QStringLiteral("-42");
    QTest::newRow("largest") << QStringLiteral("9223372036854775807");
    // Its magnitude is one more than the largest positive value, so code that wrote the digits
    // after negating the number in 64 bits would overflow on this row alone.
    QTest::newRow("smallest") << QStringLiteral("-9223372036854775808");
}

void SqliteEngineTest::integerValue_readAsSQLiteWritesIt()
{
    // A whole number is read as the text SQLite itself makes of it.
    QFETCH(QString, literal);
    WorkDir wd;
    wd.makeRegister(1);
    SqliteEngine engine(wd.registerPath());
    const auto snap = engine.select(QStringLiteral("select %1, typeof(%1)").arg(literal), {});
    QCOMPARE(snap->rowCount(), std::size_t(1));
    // Makes sure the literal was still an integer to SQLite; one that does not fit 64 bits would
    // become a real, and the test would no longer be about whole numbers.
    QCOMPARE(snap->text(0, 1), QStringLiteral("integer"));
    OtherProgram other(wd.registerPath());
    const QList<QVariantList> asText = other.rows(QStringLiteral("select cast(%1 as text)").arg(literal));
    QCOMPARE(snap->text(0, 0), asText[0][0].toString());
    QCOMPARE(snap->text(0, 0), literal);
}

void SqliteEngineTest::statement_moreThanOneCommandRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("asCommand"); // execute, otherwise select
    QTest::addColumn<bool>("refused");
    // Runs each statement through both select and execute, eight rows in all; the suffix keeps
    // their names distinct.
    for (bool asCommand : {false, true}) {
        const char *how = asCommand ? " (command)" : " (query)";
        auto row = [&](const char *name) -> QTestData & { return QTest::newRow((QByteArray(name) + how).constData()); };
        row("select, then drop") << "select 1; drop table BD" << asCommand << true;
        row("drop, then select") << "drop table BD; select 1" << asCommand << true;
        row("delete on a second line") << "select * from BD;\ndelete from BD" << asCommand << true;
        // What follows the first command here is only semicolons and blanks, which must not count
        // as a second command.
        row("trailing semicolons and blanks") << "select count(*) from BD ;; \n" << asCommand << false;
    }
}

void SqliteEngineTest::statement_moreThanOneCommandRefused()
{
    QFETCH(QString, sql);
    QFETCH(bool, asCommand);
    QFETCH(bool, refused);
    WorkDir wd;
    wd.makeRegister(2);
    SqliteEngine engine(wd.registerPath());
    // Stays empty unless a DbError is caught, so one variable tells both whether the statement was
    // refused and why.
    QString failure;
    try {
        if (asCommand)
            engine.execute(sql, {});
        else
            engine.select(sql, {});
    } catch (const DbError &e) {
        failure = e.text();
    }
    if (refused)
        QVERIFY2(failure.contains(QStringLiteral("больше одной команды")), qPrintable(failure));
    else
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Nothing of a refused statement ran, not even its first command.
    QCOMPARE(rowsInBD(wd.registerPath()), 2);
}

void SqliteEngineTest::refusedStatement_leavesNothingOpen_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Params>("params");
    const QString del = QStringLiteral("delete from BD where № = ?");
    QTest::newRow("two commands") << "select 1; drop table BD" << Params{};
    QTest::newRow("too few values") << del << Params{};
    QTest::newRow("too many values") << del << Params{Param::fromInteger(1), Param::fromInteger(2)};
    QTest::newRow("typed number that is no number") << del << Params{Param::numberFromText("", "№")};
    QTest::newRow("no such table") << "select * from Ученики" << Params{};
    // February has no 31st day, so the statement compiles and takes its value, and fails only when
    // it runs. The missing table fails earlier, at compiling; between them the rows cover refusals
    // at different stages, each of which has to release the statement.
    QTest::newRow("value refused by the table") << "insert into BD ([Дата рождения]) values (?)"
                                                << Params{Param::fromText("31.02.2010")};
}

void SqliteEngineTest::refusedStatement_leavesNothingOpen()
{
    QFETCH(QString, sql);
    QFETCH(Params, params);
    WorkDir wd;
    wd.makeRegister(1);
    SqliteEngine engine(wd.registerPath());
    engine.connect();
    // Repeated so that a refusal which changed the engine's state would show in the next attempt.
    // After the loop sqlite3_next_stmt, asked for the connection's first statement, must return
    // null: no prepared statement may remain, not even one kept for reuse.
    for (int attempt = 0; attempt < 3; ++attempt)
        QVERIFY_THROWS_EXCEPTION(DbError, engine.execute(sql, params));
    // A statement left behind would keep the connection, and with it the
    // register file, open after the engine lets go of it.
    QVERIFY(sqlite3_next_stmt(engine.handle(), nullptr) == nullptr);
    // The same connection must still work, and the one pupil must still be there to delete: a
    // count of 1 shows both.
    QCOMPARE(engine.execute(QStringLiteral("delete from BD where № = ?"), {Param::fromInteger(1)}), qint64(1));
    QVERIFY(sqlite3_next_stmt(engine.handle(), nullptr) == nullptr);
}


void SqliteEngineTest::searchIndexes_keptUpToDateOnOpen_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("none yet") << QStringLiteral("drop index \"BD: поиск по полю %1\"");
    // The index keeps its name and only its key differs, so a check by name alone would take it
    // for current. For the value 7А this key is "2 55": two characters, the first with code 55.
    // The column's name replaces %1 later, in the test.
    QTest::newRow("an earlier key") << QStringLiteral(
        "drop index \"BD: поиск по полю %1\"; "
        "create index \"BD: поиск по полю %1\" on BD (length(\"%1\") || ' ' || unicode(substr(\"%1\", 1, 1)))");
    QTest::newRow("up to date") << QString();
}

// A register whose search indexes are missing or kept by an earlier key gets
// them anew when the program opens it, and its searches go through them.
void SqliteEngineTest::searchIndexes_keptUpToDateOnOpen()
{
    QFETCH(QString, before);
    WorkDir wd;
    wd.makeRegister(20);
    QStringList searched;
    for (const RegisterSchema::Column *c : RegisterSchema::searchedColumns())
        searched << c->name;
    // The sql column holds the whole create statement, so comparing these rows compares the keys
    // and not just the names. The fixed order lets the two lists be compared directly.
    const QString indexes =
        QStringLiteral("select name, sql from sqlite_master where type = 'index' and name like 'BD: поиск%' order by name");
    QList<QVariantList> made;
    {
        OtherProgram other(wd.registerPath());
        made = other.rows(indexes);
        QCOMPARE(made.size(), searched.size());
        // The list read above, from the new register, is the model for the comparison after
        // opening. The text is split at semicolons to run drop and create one by one, so neither
        // may contain a semicolon of its own.
        if (!before.isEmpty())
            for (const QString &column : searched)
                for (const QString &statement : before.arg(column).split(u';'))
                    QVERIFY2(other.exec(statement), qPrintable(other.error()));
    }
    SqliteEngine engine(wd.registerPath());
    engine.connect();
    OtherProgram other(wd.registerPath());
    QCOMPARE(other.rows(indexes), made);
    for (const QString &column : searched) {
        // The plan is asked for with the engine's own condition and values, so an index whose key
        // no longer fits that condition shows up as a plan that does not use it.
        const auto plan = engine.select(QStringLiteral("explain query plan select * from BD where ") +
                                            engine.searchCondition(RegisterSchema::quoteIdentifier(column)),
                                        engine.searchValues(QStringLiteral("7А")));
        QVERIFY(plan->rowCount() > 0);
        // The last column of SQLite's query plan holds the description of the step, where the
        // index is named.
        const QString step = plan->text(0, plan->columnCount() - 1);
        QVERIFY2(step.contains(QStringLiteral("USING INDEX BD: поиск по полю ") + column), qPrintable(step));
    }
    QCOMPARE(rowsInBD(wd.registerPath()), 20);
}

void SqliteEngineTest::everyPupil_readInParts_asTheFileHoldsThem_data()
{
    // What another program did to the register before it is read (and what
    // it has begun writing and not committed): the rows read on a few
    // connections at once must be the file's committed rows, in its order,
    // to the byte; `parts` is how many connections read them.
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("uncommitted");
    QTest::addColumn<unsigned>("parts");
    // hex() writes two zeros per byte of the blob and each becomes a Cyrillic letter of two bytes
    // in UTF-8: 20000 gives 40,000 letters or 80,000 bytes, more than the 65,535 that two bytes
    // can count. %1 is the size, %2 the list of numbers.
    const QString longText = QStringLiteral("update BD set Адрес = replace(hex(zeroblob(%1)), '0', 'ж') where № in (%2)");
    QTest::newRow("numbers one after another") << QStringList() << QStringList() << 4u;
    // Takes out 500 multiples of three and the 1,489 numbers from 2 to 1490. Of the 6,000 pupils
    // 4,011 stay, with № 1 standing alone before 1491.
    QTest::newRow("numbers missing, a whole run nearly empty")
        << QStringList{QStringLiteral("delete from BD where № % 3 = 0 and № between 2000 and 3500"),
                       QStringLiteral("delete from BD where № between 2 and 1490")}
        << QStringList() << 4u;
    QTest::newRow("rows past two bytes of text in every run")
        << QStringList{longText.arg(20000).arg(QStringLiteral("1, 10, 1600, 3001, 4500, 6000"))} << QStringList()
        << 4u;
    QTest::newRow("numbers missing before rows past two bytes")
        << QStringList{QStringLiteral("delete from BD where № between 1400 and 1600 or № between 2900 and 3100"),
                       longText.arg(20000).arg(QStringLiteral("1700, 3200, 4600"))}
        << QStringList() << 4u;
    // 300000 gives 600,000 letters, about 1.2 MB. Row 3000 then holds that text twice, in Адрес
    // and in Школа.
    QTest::newRow("a row larger than a piece of the text")
        << QStringList{longText.arg(300000).arg(QStringLiteral("2999, 3000")),
                       QStringLiteral("update BD set Школа = Адрес where № = 3000")}
        << QStringList() << 4u;
    // Every 35th pupil gets both changes, a NULL next to an empty cell, which the comparison must
    // tell apart.
    QTest::newRow("NULL and empty cells")
        << QStringList{QStringLiteral("update BD set Имя = null where № % 5 = 0"),
                       QStringLiteral("update BD set Отчество = '' where № % 7 = 0")}
        << QStringList() << 4u;
    // The delete is never committed, so the rows expected are still all 6,000, while the other
    // program holds its write transaction open during the reading.
    QTest::newRow("another program writing")
        << QStringList() << QStringList{QStringLiteral("begin immediate"), QStringLiteral("delete from BD where № < 3000")}
        << 4u;
    // One part is expected here: for a file in this mode the engine reads on a single connection
    // although four were allowed.
    QTest::newRow("file in WAL mode") << QStringList{QStringLiteral("pragma journal_mode = wal")} << QStringList()
                                      << 1u;
    // 6,001 rows now span a million million numbers. Cut into equal stretches of numbers, nearly
    // all of them would fall into the first, and a single part is expected.
    QTest::newRow("numbers too scattered")
        << QStringList{QStringLiteral("insert into BD (№, Фамилия) values (1000000000000, 'Последний')")}
        << QStringList() << 1u;
}

void SqliteEngineTest::everyPupil_readInParts_asTheFileHoldsThem()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, uncommitted);
    QFETCH(unsigned, parts);
    RegisterReadInParts reg;
    QString refused = reg.run(changes);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    // Must be read before the uncommitted statements run: they go through this same connection,
    // which sees its own changes at once and would give the wrong rows to compare with.
    const QList<QVariantList> committed = reg.other->rows(QStringLiteral("select * from BD"));
    refused = reg.run(uncommitted);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));

    const auto engine = reg.engine();
    const auto snap = engine->selectRows(RegisterSchema::everyPupilStatement(), {});
    // Without this a reading that fell back to one connection would pass unnoticed, as its rows
    // would be just as right.
    QCOMPARE(engine->partsOfLastRead(), parts);
    const QString difference = differenceFrom(*snap, committed);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void SqliteEngineTest::everyPupil_readAgainInParts_earlierRowsTakenAsTheyStayed_data()
{
    // The register read in parts, changed by another program, then read
    // again in parts into the rows held: the rows must be the file's, and
    // those that stayed as they were keep their text, not a copy of it.
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("fewChanged");
    QTest::newRow("nothing changed") << QStringList() << true;
    QTest::newRow("a few pupils changed in every run")
        << QStringList{QStringLiteral("update BD set Имя = 'Другое' where № in (5, 1700, 3100, 4800, 5999)")} << true;
    // Takes out 101 pupils and one more, then adds two at the end, so the second reading meets
    // rows at other positions than the ones held.
    QTest::newRow("pupils deleted and added")
        << QStringList{QStringLiteral("delete from BD where № between 1000 and 1100 or № = 4000"),
                       QStringLiteral("insert into BD (Фамилия) values ('Новый'), ('Новая')")}
        << true;
    // Row 4700 is already long in the first reading and gets another long text; 2 and 1600 become
    // long only now, and 1600 grows by one more letter.
    QTest::newRow("long rows changed")
        << QStringList{QStringLiteral("update BD set Адрес = replace(hex(zeroblob(20000)), '0', 'ж') where № in "
                                      "(2, 1600, 4700)"),
                       QStringLiteral("update BD set Адрес = Адрес || 'ю' where № = 1600")}
        << true;
    QTest::newRow("every pupil changed") << QStringList{QStringLiteral("update BD set Имя = Имя || 'а'")} << false;
}

void SqliteEngineTest::everyPupil_readAgainInParts_earlierRowsTakenAsTheyStayed()
{
    QFETCH(QStringList, changes);
    QFETCH(bool, fewChanged);
    RegisterReadInParts reg;
    // 18000 gives 36,000 letters or 72,000 bytes, so the rows held from the first reading already
    // include one past 65,535 bytes.
    QString refused =
        reg.run({QStringLiteral("update BD set Адрес = replace(hex(zeroblob(18000)), '0', 'щ') where № = 4700")});
    QVERIFY2(refused.isEmpty(), qPrintable(refused));

    const auto engine = reg.engine();
    std::unique_ptr<Snapshot> earlier = engine->selectRows(RegisterSchema::everyPupilStatement(), {});
    // Measured now because the second reading takes rows out of this snapshot, which is then
    // destroyed.
    const std::size_t earlierText = earlier->textBytes();
    refused = reg.run(changes);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    const std::unique_ptr<Snapshot> again =
        engine->selectRows(RegisterSchema::everyPupilStatement(), {}, {nullptr, earlier.get(), nullptr});
    QCOMPARE(engine->partsOfLastRead(), 4u);
    // Shows that rows were really taken over; a second reading made from scratch would match the
    // file just as well.
    QVERIFY(earlier->gaveRowsAway());
    // Destroyed before the comparison on purpose: the text taken over has to live on in the new
    // snapshot, and any that still belonged to the earlier one would be gone when it is read
    // below.
    earlier.reset();
    const QString difference = differenceFrom(*again, reg.other->rows(QStringLiteral("select * from BD")));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The tenth leaves room for the text of the changed rows. Where every pupil changed, only the
    // contents are checked.
    if (fewChanged)
        QVERIFY2(again->textBytes() < earlierText + earlierText / 10,
                 qPrintable(QStringLiteral("%1 bytes of text after %2").arg(again->textBytes()).arg(earlierText)));
}

void SqliteEngineTest::everyPupil_stoppedWhileReadInParts_failsThenReadsAgain()
{
    // Stopped while its own connection reads the first run (as the window
    // stops a reading when it closes): the reading fails, no part is left
    // writing into rows that are gone, and the next reading is whole.
    RegisterReadInParts reg;
    const auto reader = reg.engine();
    SqliteEngine &engine = *reader;
    engine.connect();
    struct Stop {
        std::function<void()> stopper;
        int calls = 0;
    } stop{engine.stopper()};
    // SQLite calls the handler about every 1,000 steps of its virtual machine, on this connection
    // only, which gives a fixed point within the first run without relying on time.
    sqlite3_progress_handler(
        engine.handle(), 1000,
        [](void *p) {
            auto *s = static_cast<Stop *>(p);
            // Equality, not "at least", so the stopper is called once however many calls follow.
            if (++s->calls == 5)
                s->stopper();
            // Anything but 0 would make SQLite break off the statement by itself; the failure has
            // to come from the engine's stopper.
            return 0;
        },
        &stop);
    QVERIFY_THROWS_EXCEPTION(DbError, engine.selectRows(RegisterSchema::everyPupilStatement(), {}));
    // Stopped early in the first run, which takes some 20 calls.
    QVERIFY2(stop.calls >= 5 && stop.calls < 20, qPrintable(QString::number(stop.calls)));
    // The handler points into stop, which is destroyed before the engine because it was declared
    // later, so it is taken off while stop still exists.
    sqlite3_progress_handler(engine.handle(), 0, nullptr, nullptr);
    // The same engine is used again: the stop must end with the reading it was meant for, and the
    // next one must use all four connections.
    const auto snap = engine.selectRows(RegisterSchema::everyPupilStatement(), {});
    QCOMPARE(engine.partsOfLastRead(), 4u);
    const QString difference = differenceFrom(*snap, reg.other->rows(QStringLiteral("select * from BD")));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Runs without a GUI application, so no display is needed. The moc output is included below
// because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(SqliteEngineTest)
#include "tst_sqliteengine.moc"

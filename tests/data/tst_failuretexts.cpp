// What the user reads when the register cannot be used, and that a file
// which is no register is never changed by trying it.

#include "data/schema/DbError.h"
#include "data/schema/FileKind.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "support/OtherProgram.h"
#include "support/WorkDir.h"
#include "support/TestPlatform.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>


namespace {

// Names only Фамилия, so it takes exactly one bound value and leaves the other columns to their
// defaults. The tests use it as their one sample of a change.
const QString kInsert = QStringLiteral("insert into BD (Фамилия) values (?)");

// Turns a failure into a value that can be compared: the text of the DbError that f throws, or an
// empty string when f throws nothing. An exception of another type passes through and ends the
// test function. Callers that expect success therefore check for an empty result.
QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const DbError &e) {
        return e.text();
    }
    return {};
}

// An SQLite database made by another program, holding one table and a row.
QByteArray sqliteFileWith(const QString &create, const QString &insert)
{
    // The folder is removed on return, so the database leaves this function only as bytes, which a
    // test can write under the register's name.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.db"));
    {
        // The temporary QFile closes at the end of this statement and leaves an empty file, which
        // SQLite takes for an empty database.
        QFile(path).open(QIODevice::WriteOnly);
        // The inner block ends this connection before the file is read back below.
        OtherProgram other(path);
        other.exec(create);
        other.exec(insert);
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A sound database whose only fault is the missing table BD, so that refusing it cannot rest on
// the file's format.
QByteArray sqliteFileWithoutBD()
{
    return sqliteFileWith(QStringLiteral("create table pupils (name text)"),
                          QStringLiteral("insert into pupils values ('Иванов')"));
}

// A table BD made by another program, with the register's columns but for
// `change`: a column renamed, retyped, left out or added.
QByteArray foreignBD(const QString &numberColumn, const QString &surname, const QString &extra = {})
{
    // The third placeholder follows the last column directly, so a non-empty extra must bring its
    // own leading comma, as in ", Пол text". The row fills only Имя, a column every variant has,
    // so one insert statement serves them all.
    return sqliteFileWith(
        QStringLiteral("create table BD (%1, %2, Имя text, Отчество text, \"Дата рождения\" text, Класс text, "
                       "Школа text, Город text, Адрес text, \"Домашний телефон\" text%3)")
            .arg(numberColumn, surname, extra),
        QStringLiteral("insert into BD (Имя) values ('Иван')"));
}

} // namespace

// Each test is a pair: the _data slot lists rows, and the slot of the same name runs once per row.
// A typical test prepares a file in a fresh WorkDir, makes the engine fail on it, compares the
// text, then checks that the bytes or the folder are as they were. Several tests open the register
// by its bare name and expect it to be found in the WorkDir, so they count on that being the
// current folder; no WorkDir outlives its row.
class FailureTextsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanFailureText_stripsTrailingBlanksBreaksAndStops_data();
    void cleanFailureText_stripsTrailingBlanksBreaksAndStops();
    void missingFile_namesFileAndFolderAndCreatesNothing_data();
    void missingFile_namesFileAndFolderAndCreatesNothing();
    void fileThatIsNoRegister_reportedAndUnchanged_data();
    void fileThatIsNoRegister_reportedAndUnchanged();
    void notARegularFile_refusedWithoutOpening_data();
    void notARegularFile_refusedWithoutOpening();
    void journalNotARegularFile_namedNeverFollowed_data();
    void journalNotARegularFile_namedNeverFollowed();
    void readOnlyFile_writeRefused_data();
    void readOnlyFile_writeRefused();
    void lockedBeyondTheWait_busyAndLaterWorks_data();
    void lockedBeyondTheWait_busyAndLaterWorks();
};

// Pins down where stripping ends: stops, blanks and breaks go in any mixture, but only from the
// end. "Конец . . ." loses its whole tail, while in "ул. Ленина.\nд. 5" the last character is a
// digit, so nothing goes. A text made of such characters alone becomes empty.
void FailureTextsTest::cleanFailureText_stripsTrailingBlanksBreaksAndStops_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("clean");
    QTest::newRow("full stop") << "Файл повреждён." << "Файл повреждён";
    QTest::newRow("several stops") << "Подождите..." << "Подождите";
    QTest::newRow("stop, blank, line break") << "Нет таблицы. \r\n" << "Нет таблицы";
    QTest::newRow("tab and line breaks") << "Ошибка\t\n\n" << "Ошибка";
    QTest::newRow("stops and blanks mixed") << "Конец . . ." << "Конец";
    QTest::newRow("inner stops and breaks kept") << "ул. Ленина.\nд. 5" << "ул. Ленина.\nд. 5";
    QTest::newRow("leading blanks kept") << "  текст" << "  текст";
    QTest::newRow("other marks kept") << "Удалить?" << "Удалить?";
    QTest::newRow("nothing to strip") << "Готово" << "Готово";
    QTest::newRow("only stops and blanks") << ". .\n" << "";
    QTest::newRow("empty") << "" << "";
}

void FailureTextsTest::cleanFailureText_stripsTrailingBlanksBreaksAndStops()
{
    QFETCH(QString, raw);
    QFETCH(QString, clean);
    QCOMPARE(cleanFailureText(raw), clean);
    // The error box adds its own full stop to what the failure carries.
    const DbError e(raw);
    // The text is cleaned on its way into the exception, so text() and what() must agree; what()
    // carries it as UTF-8.
    QCOMPARE(e.text(), clean);
    QCOMPARE(QString::fromUtf8(e.what()), clean);
}

void FailureTextsTest::missingFile_namesFileAndFolderAndCreatesNothing_data()
{
    QTest::addColumn<bool>("relative");
    QTest::newRow("in the working folder") << true;
    QTest::newRow("named in full") << false;
}

void FailureTextsTest::missingFile_namesFileAndFolderAndCreatesNothing()
{
    QFETCH(bool, relative);
    WorkDir wd;
    // Constructed outside failureOf: naming a missing file must not throw, and the failure is due
    // only at the first statement.
    SqliteEngine engine(relative ? QStringLiteral("База.mdb") : wd.registerPath());
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Tried twice because a first attempt that created an empty file would change the second
        // answer from "не найден" to a missing table BD.
        const QString text = failureOf([&] { engine.select(QStringLiteral("select * from BD"), {}); });
        QVERIFY2(text.contains(QStringLiteral("«База.mdb»")), qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(wd.path())), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("не найден")), qPrintable(text));
        // A change must fail with the very same text as a query, not merely a similar one.
        QCOMPARE(failureOf([&] { engine.execute(kInsert, {Param::fromText(QStringLiteral("Иванов"))}); }), text);
    }
    QVERIFY(!engine.isConnected());
    // Hidden entries count too, so a journal or a dot file left behind also fails the test.
    QVERIFY2(QDir(wd.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             "a missing register must never be created");
}

void FailureTextsTest::fileThatIsNoRegister_reportedAndUnchanged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    QByteArray noise(4096, '\0');
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator gen(20240901);
    // The length is counted in 32-bit words: 4096 bytes are 1024 of them, which fills the array
    // exactly.
    gen.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QTest::newRow("random bytes") << noise << QStringLiteral("не является базой данных реестра");
    QTest::newRow("a text file") << QByteArray("Фамилия;Имя\nИванов;Иван\n").repeated(100)
                                 << QStringLiteral("не является базой данных реестра");

    for (const char *sig : {"Standard Jet DB", "Standard ACE DB"}) {
        QByteArray access(4096, '\x5a');
        // The length 4 is given because the literal holds NUL bytes, and without it the array
        // would end before the first one. Both replacements put in as many bytes as they take out:
        // bytes 0 to 3 here, then the 15 characters of the name at bytes 4 to 18, so the content
        // stays 4096 bytes long.
        access.replace(0, 4, QByteArray("\x00\x01\x00\x00", 4));
        access.replace(4, 15, QByteArray(sig));
        QTest::newRow(sig) << access << QStringLiteral("база данных Microsoft Access");
    }
    QTest::newRow("SQLite without table BD") << sqliteFileWithoutBD() << QStringLiteral("нет таблицы BD");
    // An empty file is an empty SQLite database; still no register.
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("нет таблицы BD");
    // A table BD of another program is never written into, its search
    // indexes included.
    const QString otherShape = QStringLiteral("Таблица BD в файле «База.mdb» устроена не так");
    // Имя2 stands in the place of Фамилия, so there are still ten columns; a check that only
    // counted them would let this table pass.
    QTest::newRow("BD without a column")
        << foreignBD(QStringLiteral("№ integer primary key"), QStringLiteral("Имя2 text")) << otherShape;
    QTest::newRow("BD with a column more")
        << foreignBD(QStringLiteral("№ integer primary key"), QStringLiteral("Фамилия text"), QStringLiteral(", Пол text"))
        << otherShape;
    // Only "integer primary key" makes a column stand for SQLite's rowid and be numbered by it. A
    // text № would stay null in a new row.
    QTest::newRow("BD whose № the database does not assign")
        << foreignBD(QStringLiteral("№ text"), QStringLiteral("Фамилия text")) << otherShape;
    QTest::newRow("BD whose surname is a number")
        << foreignBD(QStringLiteral("№ integer primary key"), QStringLiteral("Фамилия integer")) << otherShape;
    // Its № is a key like any other, which nobody assigns: every add fails.
    QTest::newRow("BD declared WITHOUT ROWID")
        << sqliteFileWith(QStringLiteral("create table BD (№ integer primary key, Фамилия text, Имя text, Отчество text, "
                                         "\"Дата рождения\" text, Класс text, Школа text, Город text, Адрес text, "
                                         "\"Домашний телефон\" text) without rowid"),
                          QStringLiteral("insert into BD (№, Имя) values (1, 'Иван')"))
        << otherShape;
}

void FailureTextsTest::fileThatIsNoRegister_reportedAndUnchanged()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    WorkDir wd;
    wd.writeFile(content);
    const QByteArray before = wd.fileHash();
    {
        // The block ends the engine before the hash is compared, so anything it might write while
        // closing is caught as well.
        SqliteEngine engine(QStringLiteral("База.mdb"));
        const QString onSelect = failureOf([&] { engine.select(QStringLiteral("select * from BD"), {}); });
        QVERIFY2(onSelect.contains(expected), qPrintable(onSelect));
        QVERIFY2(onSelect.contains(QStringLiteral("«База.mdb»")), qPrintable(onSelect));
        const QString onWrite =
            failureOf([&] { engine.execute(kInsert, {Param::fromText(QStringLiteral("Иванов"))}); });
        QVERIFY2(onWrite.contains(expected), qPrintable(onWrite));
    }
    QCOMPARE(wd.fileHash(), before);
    // The register must also stand alone in its folder: no journal, lock or temporary file may
    // remain beside it.
    QCOMPARE(QDir(wd.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("База.mdb")});
}

void FailureTextsTest::notARegularFile_refusedWithoutOpening_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a socket") << "socket";
    QTest::newRow("a device") << "device";
}

void FailureTextsTest::notARegularFile_refusedWithoutOpening()
{
    QFETCH(QString, kind);
    WorkDir wd;
    // Declared outside the branches so that the socket, once bound there, stays bound until the
    // test ends.
    std::optional<TestPlatform::BoundSocket> listening;
    if (kind == u"fifo") {
        QVERIFY(TestPlatform::makeFifo(wd.registerPath()));
    } else if (kind == u"socket") {
        // Bound by its name in the working folder: the full path may be too
        // long for a socket's address.
        listening.emplace("База.mdb");
        QVERIFY(listening->isBound());
    } else {
        // A link to a device stands in for the device itself. Reading /dev/zero never reaches an
        // end, so an engine that tried to read the whole file would not return.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), wd.registerPath()));
    }
    // Reading a FIFO nobody writes to would wait for ever; none is read.
    SqliteEngine engine(QStringLiteral("База.mdb"));
    const QString text = failureOf([&] { engine.connect(); });
    QVERIFY2(text.contains(QStringLiteral("не обычный файл")), qPrintable(text));
    QVERIFY(!engine.isConnected());
    // The look at the content is also called directly, since it is a way of its own to the file:
    // it must answer no for all three kinds, and must return at all.
    QVERIFY(!FileKind::looksLikeAccess(QStringLiteral("База.mdb")));
}

void FailureTextsTest::journalNotARegularFile_namedNeverFollowed_data()
{
    QTest::addColumn<QString>("companion");
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to a file elsewhere") << "-journal" << "link";
    QTest::newRow("a link to nowhere") << "-journal" << "dangling";
    QTest::newRow("a folder") << "-journal" << "folder";
    QTest::newRow("a link named like the write-ahead log") << "-wal" << "link";
}

// A journal beside the register that is no regular file is named as the
// reason the register does not open, and nothing is read or written
// through it, on the first statement and on any later one.
void FailureTextsTest::journalNotARegularFile_namedNeverFollowed()
{
    QFETCH(QString, companion);
    QFETCH(QString, kind);
    WorkDir wd;
    wd.makeRegister(3);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("чужой файл"));
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("чужой файл");
    }
    const QByteArray before = wd.fileHash();
    SqliteEngine engine(QStringLiteral("База.mdb"));
    // This query opens the register while nothing is wrong beside it, so the obstacle made below
    // appears next to a connection already in use.
    QCOMPARE(engine.select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(3));
    // SQLite finds its companion files by adding a suffix to the database's name, here giving
    // "База.mdb-journal" or "База.mdb-wal".
    const QString journal = wd.registerPath() + companion;
    if (kind == u"link")
        QVERIFY(QFile::link(target, journal));
    else if (kind == u"dangling")
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("нет такого")), journal));
    else
        QVERIFY(QDir().mkdir(journal));
    const QString expected = QStringLiteral("Не удалось открыть файл «База.mdb»: служебный файл «База.mdb%1» рядом с "
                                            "ним — не обычный файл (ссылка, папка или устройство)")
                                 .arg(companion);

    // The first round uses the connection opened before the obstacle appeared, the second must
    // open the file anew after disconnect(). Each round tries a change and then a query, so the
    // second statement shows that the first refusal did not wear off.
    for (int opened = 0; opened < 2; ++opened) {
        if (opened == 1)
            engine.disconnect();
        const QString onWrite =
            failureOf([&] { engine.execute(kInsert, {Param::fromText(QStringLiteral("Иванов"))}); });
        QVERIFY2(onWrite.startsWith(expected), qPrintable(onWrite));
        const QString onSelect = failureOf([&] { engine.select(QStringLiteral("select * from BD"), {}); });
        QVERIFY2(onSelect.startsWith(expected), qPrintable(onSelect));
    }
    engine.disconnect();
    // Compared only after disconnect(), so that closing the connection is covered too.
    QCOMPARE(wd.fileHash(), before);
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("чужой файл"));
    // For the link to nowhere this is the telling check: writing through it would have created a
    // second file here.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("чужой файл")});
}

void FailureTextsTest::readOnlyFile_writeRefused_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a read-only file") << false << "Файл «База.mdb» открыт только для чтения";
    // Writing needs a journal beside the file: the folder is named.
    QTest::newRow("a read-only folder") << true << "открыта только для чтения";
}

void FailureTextsTest::readOnlyFile_writeRefused()
{
    QFETCH(bool, folderReadOnly);
    QFETCH(QString, expected);
    WorkDir wd;
    wd.makeRegister(2);
    // The same rights for everybody, so that an ordinary user trying it
    // as root's stand-in meets them too.
    const auto restore = qScopeGuard([&] { TestPlatform::setMode(wd.path(), 0700); });
    // One obstacle at a time: with a read-only folder the file itself stays writable for
    // everybody, so the refusal can come only from the folder.
    QVERIFY(TestPlatform::setMode(wd.registerPath(), folderReadOnly ? 0666 : 0444));
    // A folder without write permission could not be emptied when wd goes. The guard above is
    // declared after wd and so runs before it, on an early return as well, and gives the owner
    // full rights again.
    QVERIFY(TestPlatform::setMode(wd.path(), folderReadOnly ? 0555 : 0777));
    const QByteArray before = wd.fileHash();

    // Makes its own engine, so that in a child process the file is opened with the child's rights.
    // An empty result means the change went through, and the text about unreadable rows contains
    // none of the expected words; both fail the checks below.
    auto attempt = [&]() -> QString {
        SqliteEngine engine(wd.registerPath());
        // Reading a read-only register works; only a change is refused.
        if (engine.select(QStringLiteral("select * from BD"), {})->rowCount() != 2)
            return QStringLiteral("rows could not be read");
        return failureOf([&] { engine.execute(kInsert, {Param::fromText(QStringLiteral("Иванов"))}); });
    };

    QString text;
    if (!TestPlatform::runsAsRoot()) {
        text = attempt();
    } else {
        // Permissions do not stop root: the attempt is made by a child
        // process that has given up root for an ordinary user.
        const std::optional<TestPlatform::User> nobody = TestPlatform::nobody();
        if (!nobody)
            QSKIP("running as root and there is no user 'nobody' to try a read-only file as");
        // The child shares no variables with this process, so the failure text comes back as UTF-8
        // bytes in its output.
        const TestPlatform::ChildResult child =
            TestPlatform::asUser(*nobody, wd.registerPath(), [&] { return attempt().toUtf8(); });
        // Exit codes 77 and 78 say that the attempt could not be made here, and skip the row. Any
        // other code but 0 fails it.
        if (child.exitCode == 77)
            QSKIP("running as root and unable to give up root to try a read-only file");
        if (child.exitCode == 78)
            QSKIP("running as root and the temporary folder is closed to other users");
        QCOMPARE(child.exitCode, 0);
        text = QString::fromUtf8(child.out);
    }
    QVERIFY2(text.contains(QStringLiteral("только для чтения")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("«База.mdb»")), qPrintable(text));
    QVERIFY2(text.contains(expected), qPrintable(text));
    if (folderReadOnly)
        QVERIFY2(text.contains(QStringLiteral("Папка «%1»").arg(QDir::toNativeSeparators(wd.path()))), qPrintable(text));
    QCOMPARE(wd.fileHash(), before);
}

// The lock can be met while opening the file or on a file already open, by a query or by a
// command. The four rows are all the combinations.
void FailureTextsTest::lockedBeyondTheWait_busyAndLaterWorks_data()
{
    QTest::addColumn<bool>("connectedBefore");
    QTest::addColumn<bool>("asCommand");
    QTest::newRow("query opening the file") << false << false;
    QTest::newRow("command opening the file") << false << true;
    QTest::newRow("query on an open file") << true << false;
    QTest::newRow("command on an open file") << true << true;
}

void FailureTextsTest::lockedBeyondTheWait_busyAndLaterWorks()
{
    QFETCH(bool, connectedBefore);
    QFETCH(bool, asCommand);
    WorkDir wd;
    wd.makeRegister(2);

    // The second argument shortens the wait for a lock to 200 ms, which keeps the test quick.
    SqliteEngine engine(wd.registerPath(), 200);
    if (connectedBefore)
        engine.connect();
    // The same statement runs under the lock and again after it, on the same engine.
    auto run = [&] {
        if (asCommand)
            engine.execute(kInsert, {Param::fromText(QStringLiteral("Иванов"))});
        else
            engine.select(QStringLiteral("select * from BD"), {});
    };

    OtherProgram other(wd.registerPath());
    // With a rollback journal an exclusive transaction shuts out readers as well as writers, so
    // the queries meet the lock too.
    QVERIFY2(other.exec(QStringLiteral("begin exclusive")), qPrintable(other.error()));
    QElapsedTimer timer;
    timer.start();
    const QString text = failureOf(run);
    const qint64 waited = timer.elapsed();
    QVERIFY2(text.contains(QStringLiteral("занят другой программой")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("«База.mdb»")), qPrintable(text));
    // A lock held by another program for a moment must be waited out, not
    // reported at once.
    QVERIFY2(waited >= 150, qPrintable(QStringLiteral("gave up after %1 ms").arg(waited)));

    QVERIFY2(other.exec(QStringLiteral("commit")), qPrintable(other.error()));
    // The engine must recover by itself: nothing reconnects it between the busy answer and this
    // call.
    const QString afterwards = failureOf(run);
    QVERIFY2(afterwards.isEmpty(), qPrintable(afterwards));
    // Counted through the other connection, which sees only what was committed. A command gives 2
    // + 1 = 3; a refused insert that was carried out later after all would make it 4.
    QCOMPARE(other.value(QStringLiteral("select count(*) from BD")).toInt(), asCommand ? 3 : 2);
}

QTEST_GUILESS_MAIN(FailureTextsTest)
#include "tst_failuretexts.moc"

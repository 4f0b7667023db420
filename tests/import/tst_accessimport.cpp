// Bringing an Access register over: the pupils of the Jet fixtures arrive
// field for field, what the new register cannot hold is named, and a failure
// leaves no register behind and the Access file as it was.

#include "data/access/AccessImport.h"
#include "data/access/AccessValues.h"
#include "data/schema/DbError.h"
#include "data/engines/Engine.h"
#include "data/files/PupilGenerator.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/RowWriter.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "support/FullDisk.h"
#include "support/JetFixture.h"
#include "support/OtherProgram.h"
#include "support/PlainFileSystem.h"

#include <QDir>
#include <algorithm>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sqlite3.h>

namespace {

// Bytes to find in a copied Access file and what to put in their place. The pairs used here have
// equal lengths, so nothing behind them in the page moves.
struct Patch {
    QByteArray from, to;
};
using Patches = QList<Patch>;

// One field of the expected rows that differs from the CSV: the pupil by
// its № in the Access file, the column, the value (invalid: NULL).
struct Changed {
    int number;
    QString column;
    QVariant value;
};
using Changes = QList<Changed>;

// The four bytes as they lie in memory. Jet stores numbers with the low byte first, so they match
// the file on a machine that does the same.
QByteArray int32(qint32 v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Date/Time values are stored as a double counting days from 30.12.1899, so a patch for such a
// date needs these eight raw bytes.
QByteArray float64(double v)
{
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &v, 8);
    return b;
}

// Row begins as Jet 4 writes them: the column count, then the fixed № first.
QByteArray rowStart(qint32 number)
{
    // The length 2 is stated because the second byte is zero and would otherwise be lost.
    // rowStart(2) gives 0a 00 02 00 00 00: ten columns, then № 2.
    return QByteArray("\x0a\x00", 2) + int32(number);
}

// Position of a column in the register's schema, which is also its position in the rows compared
// here. An unknown name gives -1, and withChanges uses the result as an index, so the names in
// Changes must be the schema's own.
int columnIndex(const QString &name)
{
    const auto &cols = RegisterSchema::columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i].name == name)
            return int(i);
    return -1;
}

QList<QVariantList> withChanges(QList<QVariantList> rows, const Changes &changes)
{
    // Pupils are matched by the numbers they had before any change. With the changes 2 → 14 and 14
    // → 15, matching on the changed rows would find № 14 twice and turn both pupils into 15.
    const QList<QVariantList> before = rows;
    for (const Changed &c : changes)
        for (int r = 0; r < before.size(); ++r)
            if (before[r][0].toString().toInt() == c.number)
                rows[r][columnIndex(c.column)] = c.value;
    // A change may have given a pupil another №, and registerRows returns the rows ordered by it.
    // The numbers are compared as integers because they may be held as text, where "14" would sort
    // before "2".
    std::sort(rows.begin(), rows.end(),
              [](const QVariantList &a, const QVariantList &b) { return a[0].toInt() < b[0].toInt(); });
    return rows;
}

// Reads the result through a connection opened for this call alone, so the comparison does not
// lean on the engine that wrote it. The order by № makes two readings comparable row by row.
QList<QVariantList> registerRows(const QString &file)
{
    OtherProgram db(file);
    return db.rows(QStringLiteral("select * from BD order by \"№\""));
}

// A register engine that refuses the n-th pupil written to it, as a full
// disk or a rule of a server would.
class RefusingEngine final : public Engine {
public:
    // Passes everything on to a real SQLite engine and counts the inserts, from 1. With refuseAt
    // 5, four pupils go in and the fifth throws. The test is for equality, so a later insert would
    // be let through again: it is one refusal, not a lasting one.
    RefusingEngine(const QString &file, int refuseAt) : inner_(file), refuseAt_(refuseAt) {}
    void connect() override { inner_.connect(); }
    void disconnect() override { inner_.disconnect(); }
    bool isConnected() const override { return inner_.isConnected(); }
    qint64 execute(const QString &sql, const Params &params) override
    {
        // The count goes up just for statements beginning with "insert", because && does not
        // evaluate its right side otherwise. Other statements of the import therefore do not shift
        // which pupil is refused.
        if (sql.startsWith(QStringLiteral("insert")) && ++inserts_ == refuseAt_)
            throw DbError(QStringLiteral("Недостаточно места на диске"));
        return inner_.execute(sql, params);
    }
    QString nullSafeEquals(const QString &a, const QString &b) const override { return inner_.nullSafeEquals(a, b); }
    QString searchCondition(const QString &column) const override { return inner_.searchCondition(column); }
    Params searchValues(const QString &text) const override { return inner_.searchValues(text); }
    QString searchIndexExpression(const QString &column) const override { return inner_.searchIndexExpression(column); }
    std::unique_ptr<Snapshot> select(const QString &sql, const Params &params) override
    {
        // An insert that gives rows back, such as the number it assigned, comes through select, so
        // it is counted here as well and with the same counter.
        if (sql.startsWith(QStringLiteral("insert")) && ++inserts_ == refuseAt_)
            throw DbError(QStringLiteral("Недостаточно места на диске"));
        return inner_.select(sql, params);
    }
    // Rows written in bulk go straight to the inner engine's writer and would bypass the two
    // counts above. The writer is therefore wrapped, so that the n-th pupil is refused whichever
    // way it is written.
    std::unique_ptr<RowWriterInBulk> writeInBulk(bool withNumber, EmptyTableIndexes indexes) override
    {
        struct Refusing final : RowWriterInBulk {
            // The wrapper refers to the engine for its counter and does not own it, so the engine
            // has to outlive the writer. The inner writer it does own.
            RefusingEngine &engine;
            std::unique_ptr<RowWriterInBulk> inner;
            Refusing(RefusingEngine &e, std::unique_ptr<RowWriterInBulk> w) : engine(e), inner(std::move(w)) {}
            void add(const Params &values) override
            {
                // Counted and refused before the inner writer sees the row, so the refused pupil
                // does not reach the database at all.
                if (++engine.inserts_ == engine.refuseAt_)
                    throw DbError(QStringLiteral("Недостаточно места на диске"));
                inner->add(values);
            }
            void finish() override { inner->finish(); }
        };
        return std::make_unique<Refusing>(*this, inner_.writeInBulk(withNumber, indexes));
    }

private:
    SqliteEngine inner_;
    int refuseAt_;
    // Shared by execute, select and the bulk writers, so the count goes on across them and is not
    // reset between imports.
    int inserts_ = 0;
};

} // namespace

// The test tables carry these types in QVariants, which needs them known to Qt's meta-type system.
// The macros specialise a Qt template and so have to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Patches)
Q_DECLARE_METATYPE(Changes)
Q_DECLARE_METATYPE(AccessCell)
Q_DECLARE_METATYPE(std::vector<AccessObject>)

class AccessImportTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the other slots, which depend on the fixtures being there.
    void initTestCase() { JetFixture::requireFixtures(); }
    void fixture_carriedOverFieldForField_data();
    void fixture_carriedOverFieldForField();
    void specialValues_changedAndNamed_data();
    void specialValues_changedAndNamed();
    void failure_leavesNoRegisterAndAccessFileAsItWas_data();
    void failure_leavesNoRegisterAndAccessFileAsItWas();
    void refusingTarget_keepsNothingWritten_data();
    void refusingTarget_keepsNothingWritten();
    void existingRegister_neverReplaced();
    void registerAppearingMeanwhile_neverReplaced_data();
    void registerAppearingMeanwhile_neverReplaced();
    void fullDisk_namesTheRegisterLeavesNothing();
    void largeCopy_everyPupilCarriedOver_data();
    void largeCopy_everyPupilCarriedOver();
    void otherObjects_named_data();
    void otherObjects_named();
    void values_data();
    void values();
};

void AccessImportTest::fixture_carriedOverFieldForField_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<qint64>("nextNumber");
    // The next number follows the highest № and not the count of pupils: this fixture has 12
    // pupils, but with gaps its numbers reach 14, so the next is 15. The second one ends at 8, so
    // 9.
    QTest::newRow("text birth dates, gaps, NULL and empty") << "register-jet4-text" << qint64(15);
    QTest::newRow("Date/Time birth dates") << "register-jet4-date" << qint64(9);
}

void AccessImportTest::fixture_carriedOverFieldForField()
{
    QFETCH(QString, fixture);
    QFETCH(qint64, nextNumber);
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    const QString target = dir.filePath(QStringLiteral("База.mdb"));
    QVERIFY(JetFixture::copyTo(fixture + QStringLiteral(".mdb"), access));
    const QByteArray before = JetFixture::hashOf(access);
    QList<std::pair<qint64, qint64>> progress;

    // The callback is told how many pupils are done out of how many. Returning true lets the
    // import go on; false stops it, which the failure test makes use of.
    const ImportSummary s = AccessImport(access).intoNewRegister(target, [&](qint64 done, qint64 total) {
        progress << std::pair{done, total};
        return true;
    });

    const QList<QVariantList> expected = JetFixture::expectedRows(fixture + QStringLiteral(".csv"));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(registerRows(target), expected);
    QCOMPARE(s.rowsRead, qint64(expected.size()));
    QCOMPARE(s.rowsWritten, qint64(expected.size()));
    QCOMPARE(s.special, QStringList());
    QCOMPARE(s.leftOut, QStringList());
    // One call per pupil, the last one with done equal to total.
    QCOMPARE(progress.size(), expected.size());
    QCOMPARE(progress.last(), (std::pair{qint64(expected.size()), qint64(expected.size())}));
    QCOMPARE(JetFixture::hashOf(access), before);
    // Together with the line above: the copy still equals the fixture it was made from, so the
    // import has neither written to it nor been given a copy that differed.
    QCOMPARE(before, JetFixture::hashOf(JetFixture::path(fixture + QStringLiteral(".mdb"))));
    // Hidden files are listed too, so that a temporary or journal file left behind would be found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"old.mdb", "База.mdb"}));

    // The next pupil gets a number above every number brought over.
    SqliteEngine engine(target);
    RowWriter writer(engine);
    // Only the surname is given, so the register itself has to assign the number.
    QCOMPARE(writer.insert({{QStringLiteral("Фамилия"), false, {}, false, QStringLiteral("Новый")}}), nextNumber);
}

void AccessImportTest::specialValues_changedAndNamed_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Patches>("patches");
    QTest::addColumn<Changes>("changes");
    QTest::addColumn<QStringList>("special");
    const QString date = QStringLiteral("Дата рождения");
    const QString text = QStringLiteral("register-jet4-text");

    // The invalid QVariant stands for NULL: a date that does not exist is not rounded to a
    // neighbouring one but left empty, and the note quotes what stood there.
    QTest::newRow("no such day") << text
                                 << Patches{{JetFixture::compressedText("12.03.2011"), JetFixture::compressedText("31.02.2011")}}
                                 << Changes{{1, date, QVariant()}}
                                 << QStringList{"№ 1, «Дата рождения»: «31.02.2011» — не дата; поле оставлено пустым"};
    // Four spaces fill the text up to the ten characters it replaces. The note quotes them too,
    // since it gives the value as stored in the Access file.
    QTest::newRow("two-digit year") << text
                                    << Patches{{JetFixture::compressedText("01.09.2008"), JetFixture::compressedText("1.9.08    ")}}
                                    << Changes{{5, date, QVariant()}}
                                    << QStringList{"№ 5, «Дата рождения»: «1.9.08    » — не дата; поле оставлено пустым"};
    // The changes are empty because both spellings mean the dates of the fixture, the one with
    // slashes read day first. Only the notes tell that the text was rewritten.
    QTest::newRow("date typed otherwise")
        << text
        << Patches{{JetFixture::compressedText("05.11.2010"), JetFixture::compressedText(" 5/11/2010")},
                   {JetFixture::compressedText("14.07.2009"), JetFixture::compressedText("2009-07-14")}}
        << Changes{}
        << QStringList{"№ 2, «Дата рождения»: « 5/11/2010» записано как «05.11.2010»",
                       "№ 4, «Дата рождения»: «2009-07-14» записано как «14.07.2009»"};
    // The fraction is the part of a day: 0.4375 × 24 = 10.5 hours, so 10:30. The register keeps
    // the day, 40614 = 12.03.2011, and the note names the time that was dropped.
    QTest::newRow("time of day on a Date/Time")
        << QStringLiteral("register-jet4-date") << Patches{{float64(40614.0), float64(40614.4375)}} << Changes{}
        << QStringList{"№ 1, «Дата рождения»: «12.03.2011 10:30:00» записано как «12.03.2011»"};
    // №14 arrives with the second-read pupil; the last one, who had it, gets
    // the next free number.
    QTest::newRow("№ given twice") << text << Patches{{rowStart(2), rowStart(14)}}
                                   << Changes{{2, "№", "14"}, {14, "№", "15"}}
                                   << QStringList{"№ 14 (Волков Николай): этот № уже у другого ученика; записан под № 15"};
}

void AccessImportTest::specialValues_changedAndNamed()
{
    QFETCH(QString, fixture);
    QFETCH(Patches, patches);
    QFETCH(Changes, changes);
    QFETCH(QStringList, special);
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    const QString target = dir.filePath(QStringLiteral("База.mdb"));
    QVERIFY(JetFixture::copyTo(fixture + QStringLiteral(".mdb"), access));
    for (const Patch &p : patches)
        JetFixture::replaceOnce(access, p.from, p.to);

    const ImportSummary s = AccessImport(access).intoNewRegister(target);

    QCOMPARE(s.special, special);
    // A value that cannot be carried over costs the field and not the pupil, so as many rows are
    // written as were read.
    QCOMPARE(s.rowsWritten, s.rowsRead);
    QCOMPARE(registerRows(target), withChanges(JetFixture::expectedRows(fixture + QStringLiteral(".csv")), changes));
}

void AccessImportTest::failure_leavesNoRegisterAndAccessFileAsItWas_data()
{
    QTest::addColumn<qint64>("keepBytes");   // -1: the whole file
    QTest::addColumn<qint64>("spoilAt");     // -1: nothing spoiled
    QTest::addColumn<qint64>("stopAfter");   // rows; -1: never stopped
    QTest::addColumn<bool>("stopWhenAllIn"); // once every row is read, before the register is kept
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details"); // libmdb's own words behind the message; empty: none looked for
    // 100000 = 24 × 4096 + 1696, so the file ends in the middle of page 24, counting from 0.
    QTest::newRow("cut inside a page") << qint64(100000) << qint64(-1) << qint64(-1) << false << "обрезан" << "";
    // The cut falls on a page boundary, so the length is still a whole number of pages. The loss
    // shows up when the rows found are set against the number the table says it has.
    QTest::newRow("cut before the last pages") << qint64(28 * 4096) << qint64(-1) << qint64(-1) << false
                                               << "прочитано строк: 0 из 12" << "";
    // The 1000 bytes go over offsets 3000 to 3999 of page 27 and stay within that page.
    QTest::newRow("rows overwritten") << qint64(-1) << qint64(27 * 4096 + 3000) << qint64(-1) << false
                                      << "повреждён" << "";
    // Here they go over offsets 100 to 1099 of page 24. The message speaks of the missing column,
    // while the library's own words are looked for in the details.
    QTest::newRow("table definition overwritten") << qint64(-1) << qint64(24 * 4096 + 100) << qint64(-1) << false
                                                  << "нет столбца №" << "is beyond EOF";
    QTest::newRow("stopped by the user") << qint64(-1) << qint64(-1) << qint64(5) << false << "прерван" << "";
    QTest::newRow("stopped once every pupil is read") << qint64(-1) << qint64(-1) << qint64(-1) << true << "прерван"
                                                      << "";
}

void AccessImportTest::failure_leavesNoRegisterAndAccessFileAsItWas()
{
    QFETCH(qint64, keepBytes);
    QFETCH(qint64, spoilAt);
    QFETCH(qint64, stopAfter);
    QFETCH(bool, stopWhenAllIn);
    QFETCH(QString, message);
    QFETCH(QString, details);
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    {
        // The block closes the file, so the damage is on disk before the hash is taken and the
        // import opens it.
        QFile f(access);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (keepBytes >= 0)
            QVERIFY(f.resize(keepBytes));
        if (spoilAt >= 0) {
            QVERIFY(f.seek(spoilAt));
            f.write(QByteArray(1000, '\x5a'));
        }
    }
    // Taken after the damage: the import has to leave the file exactly as it found it, damaged or
    // not.
    const QByteArray before = JetFixture::hashOf(access);

    try {
        // Two ways to stop, both by returning false: the first callback when done reaches
        // stopAfter, the second when asked once the reading is over. A stopAfter of -1 equals no
        // count of pupils, so it does not stop anything.
        AccessImport(access).intoNewRegister(
            dir.filePath(QStringLiteral("База.mdb")), [&](qint64 done, qint64) { return done != stopAfter; },
            [&] { return !stopWhenAllIn; });
        QFAIL("the import went through");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(message), qPrintable(e.text()));
        QVERIFY2(e.details().contains(details), qPrintable(e.details()));
    }
    // The exception alone is not enough: no half-made register and no working file may stay in the
    // folder, hidden ones included.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.mdb"});
    QCOMPARE(JetFixture::hashOf(access), before);
}

void AccessImportTest::refusingTarget_keepsNothingWritten_data()
{
    QTest::addColumn<int>("refuseAt");
    QTest::addColumn<int>("pupilsAlready");
    QTest::addColumn<QString>("message");
    // Four pupils have been accepted when the fifth is refused, so the test fails if those four
    // are kept. In the second row two pupils are there beforehand, and they have to survive as
    // they were.
    QTest::newRow("refuses the fifth pupil") << 5 << 0 << "Недостаточно места";
    QTest::newRow("holds pupils already, refuses the fifth pupil") << 5 << 2 << "Недостаточно места";
}

void AccessImportTest::refusingTarget_keepsNothingWritten()
{
    QFETCH(int, refuseAt);
    QFETCH(int, pupilsAlready);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("База.mdb"));
    SqliteEngine::createRegister(target);
    {
        // The earlier pupils are written through an engine of their own, so they do not count
        // towards refuseAt. The block closes it before the register is read and the import begins.
        SqliteEngine engine(target);
        PupilGenerator::fill(engine, pupilsAlready);
    }
    const QList<QVariantList> before = registerRows(target);
    RefusingEngine engine(target, refuseAt);

    try {
        // into() writes to a register that exists already, so undoing means going back to its
        // former rows; intoNewRegister can leave no file at all.
        AccessImport(JetFixture::path(QStringLiteral("register-jet4-text.mdb"))).into(engine);
        QFAIL("the import went through");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(message), qPrintable(e.text()));
    }
    // Closes the import's connection first, so that registerRows sees what is really in the file
    // and not what a connection still holds open.
    engine.disconnect();
    QCOMPARE(registerRows(target), before);
}

void AccessImportTest::existingRegister_neverReplaced()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("База.mdb"));
    SqliteEngine::createRegister(target);
    const QByteArray before = JetFixture::hashOf(target);
    QVERIFY_THROWS_EXCEPTION(DbError, AccessImport(JetFixture::path(QStringLiteral("register-jet4-date.mdb")))
                                          .intoNewRegister(target));
    // The same hash shows more than the same pupils: the register in the way has not been written
    // to at all.
    QCOMPARE(JetFixture::hashOf(target), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"База.mdb"});
}

void AccessImportTest::registerAppearingMeanwhile_neverReplaced_data()
{
    QTest::addColumn<bool>("plainFileSystem");
    QTest::newRow("appearing before the last step") << false;
    QTest::newRow("on a file system without RENAME_NOREPLACE or links, appearing at the last step") << true;
}

void AccessImportTest::registerAppearingMeanwhile_neverReplaced()
{
    QFETCH(bool, plainFileSystem);
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    const QString target = dir.filePath(QStringLiteral("База.mdb"));
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    // Another program makes "База.mdb" while the pupils are carried over.
    const auto appear = [&] {
        // Does nothing if the file is there already, so it may be called from more than one place.
        // The content is no database, just bytes to recognise the file by afterwards.
        QFile other(target);
        if (!other.exists() && other.open(QIODevice::WriteOnly))
            other.write("другой реестр");
    };
    // These switches are static and would carry over into later tests. The guard below puts them
    // back however the function is left, the early returns of failed checks included.
    PlainFileSystem::on = plainFileSystem;
    PlainFileSystem::atLink = appear;
    const auto back = qScopeGuard([] {
        PlainFileSystem::on = false;
        PlainFileSystem::atLink = {};
    });

    try {
        AccessImport(access).intoNewRegister(target, [&](qint64 done, qint64 total) {
            // On an ordinary file system the other file appears with the last pupil, before the
            // register gets its name. In the other row that is left to the atLink hook, so that
            // the file appears later still.
            if (!plainFileSystem && done == total)
                appear();
            return true;
        });
        QFAIL("the import went through");
    } catch (const DbError &e) {
        // The whole message is compared, with the full path, so any other failure that happened to
        // end the import would not pass for this one.
        QCOMPARE(e.text(), QStringLiteral("Файл «%1» уже существует; перенос не выполнен").arg(target));
    }
    QFile other(target);
    QVERIFY(other.open(QIODevice::ReadOnly));
    // The other program's file keeps its bytes. The listing below shows that the import's own work
    // has been cleared away.
    QCOMPARE(other.readAll(), QByteArray("другой реестр"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"old.mdb", "База.mdb"}));
}

void AccessImportTest::fullDisk_namesTheRegisterLeavesNothing()
{
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    JetFixture::makeLarge(access, 100);
    try {
        // Limits writing to 102400 bytes, which the enlarged register does not fit into. It is
        // made after makeLarge, which needs the room itself, and it ends with the try block,
        // before the catch runs.
        const FullDisk full(100 * 1024);
        AccessImport(access).intoNewRegister(dir.filePath(QStringLiteral("База.mdb")));
        QFAIL("the import went through");
    } catch (const DbError &e) {
        // The message names the register the user asked for, by its file name alone.
        QCOMPARE(e.text(), QStringLiteral("Недостаточно места на диске для записи в файл «База.mdb»"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.mdb"});
}

void AccessImportTest::largeCopy_everyPupilCarriedOver_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<qint64>("step"); // the fixture's highest №: each copy's numbers lie that much higher
    QTest::newRow("text birth dates") << "register-jet4-text" << qint64(14);
    QTest::newRow("Date/Time birth dates") << "register-jet4-date" << qint64(8);
}

// The large register the measurements bring over: every copy of the
// fixture's pupils arrives as the fixture's own, under numbers of its own.
void AccessImportTest::largeCopy_everyPupilCarriedOver()
{
    QFETCH(QString, fixture);
    QFETCH(qint64, step);
    constexpr int kCopies = 40;
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    const QString target = dir.filePath(QStringLiteral("База.mdb"));
    JetFixture::makeLarge(access, kCopies, fixture + QStringLiteral(".mdb"));
    // A check that fails inside makeLarge returns from that function and not from this one, so the
    // failure has to be asked for here before going on.
    if (QTest::currentTestFailed())
        return;

    QList<QVariantList> original = JetFixture::expectedRows(fixture + QStringLiteral(".csv"));
    QVERIFY(!original.isEmpty());
    // Put in order of № because the register is read back in that order; the expected list is then
    // built already sorted.
    std::sort(original.begin(), original.end(),
              [](const QVariantList &a, const QVariantList &b) { return a[0].toLongLong() < b[0].toLongLong(); });
    QList<QVariantList> expected;
    // From 0, so the fixture's own pupils come first and the 40 copies after them: 41 × 12 = 492
    // pupils for the text fixture. As the step is the highest №, the groups do not overlap: copy 1
    // ends at 14 + 14 = 28 and copy 2 begins above it.
    for (int k = 0; k <= kCopies; ++k)
        for (QVariantList row : std::as_const(original)) {
            const qint64 number = row[0].toLongLong() + step * k;
            // The № stays text or a number, whichever the expected rows hold it as, so that the
            // comparison turns on the value and not on its type.
            row[0] = row[0].typeId() == QMetaType::QString ? QVariant(QString::number(number)) : QVariant(number);
            expected << row;
        }

    const ImportSummary s = AccessImport(access).intoNewRegister(target);
    QCOMPARE(s.rowsWritten, qint64(expected.size()));
    QCOMPARE(s.special, QStringList());
    QCOMPARE(registerRows(target), expected);
}

void AccessImportTest::otherObjects_named_data()
{
    using K = AccessObject::Kind;
    QTest::addColumn<std::vector<AccessObject>>("objects");
    QTest::addColumn<QStringList>("named");
    // The list comes from a real Access file, so the objects Access makes for itself are left
    // unnamed as it actually writes them, not just as the rows below imagine them.
    QTest::newRow("a fixture: only BD and Access's own")
        << AccessFile(JetFixture::path(QStringLiteral("register-jet4-text.mdb"))).objects() << QStringList();
    // BD is the table being brought over and is not named. The other seven are, each with its kind
    // in front and in the order given.
    QTest::newRow("the user's objects")
        << std::vector<AccessObject>{{"BD", K::Table, false},          {"Классы", K::Table, false},
                                     {"Выпускники", K::Query, false},  {"Учителя", K::LinkedTable, false},
                                     {"Карточка", K::Form, false},     {"Список", K::Report, false},
                                     {"Запуск", K::Macro, false},      {"Модуль1", K::Module, false}}
        << QStringList{"таблица «Классы»", "запрос «Выпускники»", "связанная таблица «Учителя»", "форма «Карточка»",
                       "отчёт «Список»", "макрос «Запуск»", "модуль «Модуль1»"};
    // Three different reasons for silence: "bd" is BD without regard to case, the name beginning
    // with ~sq_ is dropped although its flag is false, and the last two are dropped with the flag
    // set.
    QTest::newRow("hidden, system and BD in other case")
        << std::vector<AccessObject>{{"bd", K::Table, false},
                                     {"~sq_fКарточка", K::Query, false},
                                     {"MSysObjects", K::Table, true},
                                     {"SummaryInfo", K::Other, true}}
        << QStringList();
}

void AccessImportTest::otherObjects_named()
{
    QFETCH(std::vector<AccessObject>, objects);
    QFETCH(QStringList, named);
    QCOMPARE(AccessImport::leftOut(objects, QStringLiteral("BD")), named);
}

void AccessImportTest::values_data()
{
    using K = AccessCell::Kind;
    QTest::addColumn<AccessCell>("cell");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value"); // invalid: NULL
    QTest::addColumn<QString>("note");
    const QString fam = QStringLiteral("Фамилия"), date = QStringLiteral("Дата рождения");
    const QString long51 = QString(51, u'Ж');
    // Each of these characters takes two UTF-16 units, so the text has a size() of 100. It still
    // fits, which shows that the limit of 50 counts characters and not units.
    const QString emoji50 = QString::fromUtf8("😀").repeated(50);

    QTest::newRow("NULL") << AccessCell{} << fam << QVariant() << "";
    // Empty text is not NULL: it is carried over as empty text, without a note, and in the next
    // row for a date column as well.
    QTest::newRow("empty text") << AccessCell{K::Text, "", 0, 0} << fam << QVariant("") << "";
    QTest::newRow("empty text date") << AccessCell{K::Text, "", 0, 0} << date << QVariant("") << "";
    QTest::newRow("too long") << AccessCell{K::Text, long51, 0, 0} << fam << QVariant(QString(50, u'Ж'))
                              << QStringLiteral("«%1» длиннее 50 символов; записаны первые 50: «%2»").arg(long51, QString(50, u'Ж'));
    QTest::newRow("50 characters beyond 16 bits fit") << AccessCell{K::Text, emoji50, 0, 0} << fam << QVariant(emoji50) << "";
    QTest::newRow("whole number in a text column") << AccessCell{K::Integer, {}, 7, 0} << "Класс" << QVariant("7") << "";
    QTest::newRow("yes/no") << AccessCell{K::Boolean, {}, 1, 0} << "Класс" << QVariant("Да") << "";
    // A text column keeps the time of day, 0.5 being noon, so nothing is lost and there is no
    // note.
    QTest::newRow("Date/Time in a text column") << AccessCell{K::DateTime, {}, 0, 40614.5} << "Класс"
                                                << QVariant("12.03.2011 12:00:00") << "";
    QTest::newRow("binary") << AccessCell{K::Unsupported, {}, 0, 0} << fam << QVariant()
                            << "значение без текстового вида (двоичные данные); поле оставлено пустым";
    // Before the starting day the whole part counts backwards but the fraction still counts
    // forwards: -1 is 29.12.1899 and 0.25 is 06:00 on that day, not 18:00 on the day before.
    QTest::newRow("before 1899") << AccessCell{K::DateTime, {}, 0, -1.25} << date << QVariant("29.12.1899")
                                 << "«29.12.1899 06:00:00» записано как «29.12.1899»";
    QTest::newRow("Date/Time out of range") << AccessCell{K::DateTime, {}, 0, 1e300} << date << QVariant()
                                            << "«1e+300» — не дата от 1 до 9999 года; поле оставлено пустым";
    // Spaces are neither a date nor empty text, so the field becomes NULL and is named, unlike the
    // empty date above.
    QTest::newRow("blank date") << AccessCell{K::Text, "  ", 0, 0} << date << QVariant()
                                << "«  » — не дата; поле оставлено пустым";
    // Midnight loses nothing of the date, yet the text written differs from the text read, and
    // that is what the note goes by.
    QTest::newRow("date with midnight") << AccessCell{K::Text, "12.03.2011 0:00:00", 0, 0} << date
                                        << QVariant("12.03.2011") << "«12.03.2011 0:00:00» записано как «12.03.2011»";
    QTest::newRow("29 February of no leap year") << AccessCell{K::Text, "29.02.2011", 0, 0} << date << QVariant()
                                                 << "«29.02.2011» — не дата; поле оставлено пустым";
    // As a Date/Time, 40614 would be 12.03.2011. A plain whole number is not read as a count of
    // days, so the field is left empty.
    QTest::newRow("number as a date") << AccessCell{K::Integer, {}, 40614, 0} << date << QVariant()
                                      << "«40614» — не дата; поле оставлено пустым";
}

void AccessImportTest::values()
{
    QFETCH(AccessCell, cell);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, note);
    // find() gives a pointer that is used unchecked, so the column names in the table have to be
    // ones the schema has.
    const CarriedValue v = AccessValues::forColumn(cell, *RegisterSchema::find(column));
    // An invalid expected value stands for NULL; the text is then left uncompared, as it has no
    // meaning for a NULL field.
    QCOMPARE(v.isNull, !value.isValid());
    if (value.isValid())
        QCOMPARE(v.text, value.toString());
    QCOMPARE(v.note, note);
}

// The import needs no window, so the test runs with a core application and without a display.
QTEST_GUILESS_MAIN(AccessImportTest)
#include "tst_accessimport.moc"

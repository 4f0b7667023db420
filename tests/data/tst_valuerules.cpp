// The rules on column values: the program checks them before a change is
// stored, and the register file enforces the same rules itself, so other
// programs writing to it are held to them too. Both must agree.

#include "data/schema/DbError.h"
#include "data/files/PupilGenerator.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "support/OtherProgram.h"
#include "support/WorkDir.h"

#include <QTest>
#include <memory>

// Puts every listed value through three judges, RegisterSchema::checkValue, an insert by
// SqliteEngine and an insert by OtherProgram, and holds each to the expected verdict. For a
// refused value the first two must also give the same message. One register serves all the rows,
// so accepted values pile up in it and no check may depend on how many rows it has. The generator
// test needs no register: it passes generated values to checkValue alone.
class ValueRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void value_sameVerdictInProgramAndFile_data();
    void value_sameVerdictInProgramAndFile();
    void generatedPupils_obeyTheRules();

private:
    // Set in initTestCase and released in cleanupTestCase; the tests in between may use it without
    // a null check.
    std::unique_ptr<WorkDir> wd_;
};

// QTest calls this once before the first test, not once per data row.
void ValueRulesTest::initTestCase()
{
    wd_ = std::make_unique<WorkDir>();
    wd_->makeRegister();
}

void ValueRulesTest::cleanupTestCase()
{
    wd_.reset();
}

void ValueRulesTest::value_sameVerdictInProgramAndFile_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    // Zero for dates, where the number is not looked at.
    QTest::addColumn<int>("limit"); // named in the message of a too long value

    const QString date = QStringLiteral("Дата рождения");
    QTest::newRow("no birth date") << date << "" << true << 0;
    // 2012 divides by 4 and has this day; 2011, further down, does not.
    QTest::newRow("29 February of a leap year") << date << "29.02.2012" << true << 0;
    QTest::newRow("an ordinary date") << date << "01.09.2015" << true << 0;
    // SQLite's own date functions roll this over to 3 March instead of refusing it, so the file's
    // rule has to catch it in another way.
    QTest::newRow("31 February") << date << "31.02.2010" << false << 0;
    QTest::newRow("29 February of a common year") << date << "29.02.2011" << false << 0;
    QTest::newRow("day and month without zeros") << date << "1.1.2010" << false << 0;
    // Read month first this would be 13 January, so it also pins the order of day and month.
    QTest::newRow("month 13") << date << "01.13.2010" << false << 0;
    QTest::newRow("month 00") << date << "01.00.2010" << false << 0;
    QTest::newRow("day 00") << date << "00.01.2010" << false << 0;
    QTest::newRow("day 32") << date << "32.01.2010" << false << 0;
    // SQLite's date functions accept the year 0000 while QDate has no year 0, a place where the
    // two verdicts could part.
    QTest::newRow("year 0000") << date << "01.01.0000" << false << 0;
    QTest::newRow("ISO order") << date << "2010-01-01" << false << 0;
    QTest::newRow("not a date") << date << "abc" << false << 0;
    QTest::newRow("a blank") << date << " " << false << 0;

    const QString surname = QStringLiteral("Фамилия");
    // Each of these letters takes two bytes in UTF-8, so 50 of them are 100 bytes: the limit must
    // count characters, not bytes.
    QTest::newRow("50 Cyrillic letters") << surname << QString(50, u'Ж') << true << 50;
    QTest::newRow("51 Cyrillic letters") << surname << QString(51, u'Ж') << false << 50;
    QTest::newRow("50 Latin letters") << surname << QString(50, u'a') << true << 50;
    QTest::newRow("51 Latin letters") << surname << QString(51, u'a') << false << 50;
    // Each of these takes two UTF-16 units, so QString::size() gives 100 where SQLite's length()
    // gives 50. Both sides must count code points.
    QTest::newRow("50 characters beyond the BMP") << surname << QStringLiteral("🙂").repeated(50) << true << 50;
    QTest::newRow("51 characters beyond the BMP") << surname << QStringLiteral("🙂").repeated(51) << false << 50;
    QTest::newRow("empty surname") << surname << "" << true << 50;
    QTest::newRow("school of 100") << QStringLiteral("Школа") << QString(100, u'Ш') << true << 100;
    QTest::newRow("school of 101") << QStringLiteral("Школа") << QString(101, u'Ш') << false << 100;
    QTest::newRow("address of 200") << QStringLiteral("Адрес") << QString(200, u'А') << true << 200;
    QTest::newRow("address of 201") << QStringLiteral("Адрес") << QString(201, u'А') << false << 200;
    QTest::newRow("phone of 51") << QStringLiteral("Домашний телефон") << QString(51, u'9') << false << 50;
}

void ValueRulesTest::value_sameVerdictInProgramAndFile()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    QFETCH(int, limit);

    // Empty means accepted, here and in fileSays, so a refusal must carry a message.
    QString programSays;
    try {
        RegisterSchema::checkValue(column, value, RegisterSchema::maxLength(column));
    } catch (const DbError &e) {
        programSays = e.text();
    }

    // The file's own verdict, for a value written with a bound parameter as
    // every statement of the program writes it.
    QString fileSays;
    {
        // The engine lives only in this block, so it is gone before the other program writes to
        // the file.
        SqliteEngine engine(wd_->registerPath());
        const QString sql = QStringLiteral("insert into BD ([%1]) values (?)").arg(column);
        try {
            QCOMPARE(engine.execute(sql, {Param::fromText(value)}), qint64(1));
        } catch (const DbError &e) {
            fileSays = e.text();
        }
    }
    // And a program that knows nothing of ours, writing the same value.
    OtherProgram other(wd_->registerPath());
    // Nothing but the rules stored in the file can refuse this insert.
    const bool otherStored = other.exec(QStringLiteral("insert into BD (\"%1\") values (?)").arg(column), {value});

    // Each verdict is held against the expected one, not merely against the others, so agreeing on
    // a wrong answer fails too.
    QVERIFY2(programSays.isEmpty() == accepted, qPrintable(QStringLiteral("program: ") + programSays));
    QVERIFY2(fileSays.isEmpty() == accepted, qPrintable(QStringLiteral("file: ") + fileSays));
    QVERIFY2(otherStored == accepted, qPrintable(QStringLiteral("other program: ") + other.error()));
    if (accepted)
        return;
    QVERIFY2(programSays.contains(u'«' + column + u'»'), qPrintable(programSays));
    // The wording must be the same whether the program or the file refuses the value.
    QCOMPARE(fileSays, programSays);
    // A date is refused for its form, so its message need not name a length; for a surname it must
    // contain 50.
    if (!RegisterSchema::find(column)->isDate)
        QVERIFY2(programSays.contains(QString::number(limit)), qPrintable(programSays));
}

void ValueRulesTest::generatedPupils_obeyTheRules()
{
    // Demo registers and measurements are filled with these; a value the
    // rules refuse would stop the filling half-way.
    for (std::uint64_t seed : {1u, 2u, 77u}) {
        // Fixed seeds make a failure repeatable; three seeds of 2000 pupils give 6000 in all.
        PupilGenerator gen(seed);
        for (int i = 0; i < 2000; ++i) {
            const PupilGenerator::Pupil p = gen.next();
            for (std::size_t c = 0; c < p.size(); ++c) {
                // A pupil has no №, which is column 0 of the register, so p[0] belongs to column
                // 1, the surname.
                const QString column = RegisterSchema::columns()[c + 1].name;
                try {
                    RegisterSchema::checkValue(column, p[c], RegisterSchema::maxLength(column));
                } catch (const DbError &e) {
                    QFAIL(qPrintable(QStringLiteral("seed %1, pupil %2: %3").arg(seed).arg(i).arg(e.text())));
                }
            }
        }
    }
}

QTEST_GUILESS_MAIN(ValueRulesTest)
#include "tst_valuerules.moc"

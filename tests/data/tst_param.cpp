// A record number typed by the user travels as text that must be a whole
// number. SQLite alone would compare a non-number with № and silently match
// nothing, so a wrong text must fail loudly and change nothing.

#include "data/schema/DbError.h"
#include "data/schema/Param.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "support/OtherProgram.h"
#include "support/WorkDir.h"

#include <QTest>

// Sends one text down two paths and expects the same outcome: numberTextValue converts it
// directly, and SqliteEngine gets it as the parameter of a delete. A whole number yields its value
// and deletes at most one pupil. Any other text raises the same DbError message on both paths and
// leaves all five pupils. An empty message stands for no error, which lets the two outcomes be
// compared as strings.
class ParamTest : public QObject {
    Q_OBJECT

private slots:
    void numberText_onlyWholeNumbers_data();
    void numberText_onlyWholeNumbers();
};

void ParamTest::numberText_onlyWholeNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("number");
    QTest::newRow("a number") << "5" << true << qint64(5);
    QTest::newRow("with a sign") << "+2" << true << qint64(2);
    QTest::newRow("negative") << "-5" << true << qint64(-5);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("leading blank") << " 5" << false << qint64(0);
    QTest::newRow("trailing blank") << "5 " << false << qint64(0);
    QTest::newRow("trailing letter") << "5a" << false << qint64(0);
    QTest::newRow("letters") << "abc" << false << qint64(0);
    QTest::newRow("fraction") << "5.0" << false << qint64(0);
    // Twenty digits, while a qint64 ends at 9223372036854775807, which has nineteen: digits alone
    // do not make a text valid.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << false << qint64(0);
}

void ParamTest::numberText_onlyWholeNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, number);
    const Param p = Param::numberFromText(text, QStringLiteral("№"));

    QString conversion;
    try {
        // For an invalid text the call has to throw before anything is compared. Were it to return
        // 0, this line would pass, but the message would stay empty and the next check would fail.
        QCOMPARE(numberTextValue(p), number);
    } catch (const DbError &e) {
        conversion = e.text();
    }
    QVERIFY2(conversion.isEmpty() == valid, qPrintable(conversion));
    if (!valid) {
        QVERIFY2(conversion.contains(QStringLiteral("«№»")), qPrintable(conversion));
        // An empty text has nothing to quote, so its message is only checked for the field name.
        if (!text.isEmpty())
            QVERIFY2(conversion.contains(u'«' + text + u'»'), qPrintable(conversion));
    }

    // The delete page's statement, run against a register of five pupils.
    WorkDir wd;
    wd.makeRegister(5);
    SqliteEngine engine(wd.registerPath());
    QString failure;
    qint64 deleted = -1;
    try {
        deleted = engine.execute(QStringLiteral("delete from BD where № = ?"), {p});
    } catch (const DbError &e) {
        failure = e.text();
    }
    QCOMPARE(failure, conversion);
    OtherProgram other(wd.registerPath());
    const int left = other.value(QStringLiteral("select count(*) from BD")).toInt();
    if (valid) {
        // The pupils are numbered 1 to 5: "5" deletes one and leaves 4, while "-5" is valid but
        // matches none and leaves 5.
        QCOMPARE(deleted, qint64(number >= 1 && number <= 5 ? 1 : 0));
        QCOMPARE(left, 5 - int(deleted));
        QCOMPARE(other.value(QStringLiteral("select count(*) from BD where № = ?"), {QString::number(number)}).toInt(), 0);
    } else {
        QCOMPARE(left, 5);
    }
}

QTEST_GUILESS_MAIN(ParamTest)
#include "tst_param.moc"

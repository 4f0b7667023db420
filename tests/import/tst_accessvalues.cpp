// How an Access register's dates become the register's ДД.ММ.ГГГГ: texts an
// office may have typed, and Access's own Date/Time values.

#include "data/access/AccessValues.h"

#include <QTest>
#include <cmath>

// Table-driven checks of two conversions: typed text to a date text, and a day count to a date and
// a time text. Each _data() method fills the rows, and the method of the same name runs once per
// row, fetching the columns by name, so the names and types in the two must agree. A null QString
// in the date column stands for input that gives no date.
class AccessValuesTest : public QObject {
    Q_OBJECT

private slots:
    void dateFromText_data();
    void dateFromText();
    void fromDays_data();
    void fromDays();
};

void AccessValuesTest::dateFromText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written"); // null: no date
    QTest::newRow("as the register writes it") << "01.09.2008" << "01.09.2008";
    QTest::newRow("one-digit day and month") << "1.9.2008" << "01.09.2008";
    QTest::newRow("slashes, day first") << "01/09/2008" << "01.09.2008";
    QTest::newRow("hyphens, day first") << "01-09-2008" << "01.09.2008";
    QTest::newRow("year first") << "2008-09-01" << "01.09.2008";
    QTest::newRow("a time after it") << "01.09.2008 13:45" << "01.09.2008";
    QTest::newRow("a time with seconds") << "2008-09-01T08:00:00" << "01.09.2008";
    QTest::newRow("blanks around it") << "  01.09.2008 " << "01.09.2008";
    QTest::newRow("29 February of a leap year") << "29.02.2012" << "29.02.2012";
    QTest::newRow("29 February of another year") << "29.02.2011" << QString();
    QTest::newRow("a day the month has not") << "31.02.2011" << QString();
    QTest::newRow("month 13") << "01.13.2008" << QString();
    QTest::newRow("year 0") << "01.01.0000" << QString();
    QTest::newRow("two-digit year") << "1.9.08" << QString();
    QTest::newRow("separators mixed") << "01.09-2008" << QString();
    QTest::newRow("a word") << "весна" << QString();
    QTest::newRow("empty") << "" << QString();
}

void AccessValuesTest::dateFromText()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    const QString got = AccessValues::dateFromText(typed);
    // QCOMPARE takes a null and an empty QString as equal, so without this line an empty text
    // returned for "no date" would pass unnoticed.
    QCOMPARE(got.isNull(), written.isNull());
    QCOMPARE(got, written);
}

void AccessValuesTest::fromDays_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("date"); // null: no date of years 1–9999
    QTest::addColumn<QString>("time");
    QTest::newRow("Access's day 0") << 0.0 << "30.12.1899" << "";
    QTest::newRow("a school day") << 39692.0 << "01.09.2008" << "";
    QTest::newRow("with a time of day") << 39692.5 << "01.09.2008" << "12:00:00";
    // 86399.6 seconds round to 86400, a whole day, so the date moves on to 02.09.2008 and the time
    // is midnight, written as empty text.
    QTest::newRow("a second before midnight rounds up")
        << 39692.0 + 86399.6 / 86400.0 << "02.09.2008" << "";
    // The whole part counts back from day 0 and the fraction counts forward within that day: -1 is
    // 29.12.1899, and 0.25 of 24 hours is 06:00.
    QTest::newRow("before day 0, the time after the day") << -1.25 << "29.12.1899" << "06:00:00";
    QTest::newRow("the first day of year 1") << -693593.0 << "01.01.0001" << "";
    QTest::newRow("before year 1") << -693594.0 << QString() << "";
    QTest::newRow("after year 9999") << 2958466.0 << QString() << "";
    QTest::newRow("not a number") << std::nan("") << QString() << "";
}

void AccessValuesTest::fromDays()
{
    QFETCH(double, days);
    QFETCH(QString, date);
    QFETCH(QString, time);
    const AccessValues::DayAndTime d = AccessValues::fromDays(days);
    QCOMPARE(d.date.isNull(), date.isNull());
    QCOMPARE(d.date, date);
    // Rows without a date leave the time unchecked; their empty time column is only a filler.
    if (!date.isNull())
        QCOMPARE(d.time, time);
}

QTEST_GUILESS_MAIN(AccessValuesTest)
#include "tst_accessvalues.moc"

// The program's statements as PostgreSQL is given them: brackets become
// quotes, ? markers become $n, the bare table name keeps its case, and
// nothing inside a literal, a quoted name or a comment changes.

#include "data/engines/postgres/PgDialect.h"

#include <QTest>

// Compares the whole text returned by toPostgresStatement with the expected one, so a changed
// blank or letter case fails just as a wrong quote does. Each row is a statement and its
// translation; no server is needed, and a row need not be a complete statement.
class PgDialectTest : public QObject {
    Q_OBJECT

private slots:
    void translation_data();
    void translation();
};

void PgDialectTest::translation_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("postgres");
    QTest::newRow("the stored view statement") << "select *from BD" << "select *from \"BD\"";
    QTest::newRow("a sort") << "select * from BD ORDER BY Фамилия" << "select * from \"BD\" ORDER BY Фамилия";
    QTest::newRow("a search") << "select * from BD where Класс = ?" << "select * from \"BD\" where Класс = $1";
    QTest::newRow("names with a blank")
        << "insert into BD ([Дата рождения], [Домашний телефон]) values (?, ?)"
        << "insert into \"BD\" (\"Дата рождения\", \"Домашний телефон\") values ($1, $2)";
    // A double quote within the name is doubled, since a single one would end the quoted name
    // early.
    QTest::newRow("a quote inside brackets") << "select [a\"b] from BD" << "select \"a\"\"b\" from \"BD\"";
    // Имя appears twice and gets $1 and $3: numbers follow the markers' positions, not the
    // columns, and so match the order of the values.
    QTest::newRow("markers counted in order") << "update BD set Имя = ? where № = ? and Имя = ?"
                                              << "update \"BD\" set Имя = $1 where № = $2 and Имя = $3";
    // The doubled '' does not end the literal. The ? inside takes no number, so the marker after
    // it is still $1.
    QTest::newRow("a literal keeps ?, [ ] and BD")
        << "select 'BD ? [x] it''s' from BD where Имя = ?" << "select 'BD ? [x] it''s' from \"BD\" where Имя = $1";
    QTest::newRow("a quoted name stays") << "select \"BD\".\"№\" from \"BD\"" << "select \"BD\".\"№\" from \"BD\"";
    // The comment ends at the line break, and the BD after it is quoted again.
    QTest::newRow("a comment stays") << "select 1 -- BD ? [x]\nfrom BD" << "select 1 -- BD ? [x]\nfrom \"BD\"";
    QTest::newRow("BD only as a whole word") << "select BDX, xBD, BD_1 from BD" << "select BDX, xBD, BD_1 from \"BD\"";
    // PostgreSQL folds unquoted names to lower case, so bd and "BD" are different tables there.
    QTest::newRow("another case is another name") << "select * from bd" << "select * from bd";
    // With no ] the name takes in everything that follows, BD included, and the closing quote is
    // added at the end. The open literal below gets nothing added.
    QTest::newRow("an open bracket runs to the end") << "select [Имя from BD" << "select \"Имя from BD\"";
    QTest::newRow("an open literal runs to the end") << "select 'BD ?" << "select 'BD ?";
}

void PgDialectTest::translation()
{
    QFETCH(QString, program);
    QFETCH(QString, postgres);
    QCOMPARE(toPostgresStatement(program), postgres);
}

QTEST_GUILESS_MAIN(PgDialectTest)
#include "tst_pgdialect.moc"

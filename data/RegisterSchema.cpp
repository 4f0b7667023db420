/*
 * Keeps one list of column rules and derives from it both the table definition given to a database
 * and the checks a value gets inside the program, so the limits in the two come from the same
 * place. The length limit, the value check and the refusal messages look their column up by name
 * in that list. A refused value ends in a DbError carrying one of the messages built here.
 */
#include "data/RegisterSchema.h"
#include "data/DbError.h"

#include <QDate>

namespace RegisterSchema {

// Built on the first call and kept until the program ends, so a pointer returned by find() stays
// valid.
const std::vector<Column> &columns()
{
    static const std::vector<Column> cols = {
        {kNumber, 0, true, false},
        {QStringLiteral("Фамилия"), 50, false, false},
        {QStringLiteral("Имя"), 50, false, false},
        {QStringLiteral("Отчество"), 50, false, false},
        {kBirthDate, 10, false, true},
        {QStringLiteral("Класс"), 50, false, false},
        {QStringLiteral("Школа"), 100, false, false},
        {QStringLiteral("Город"), 50, false, false},
        {QStringLiteral("Адрес"), 200, false, false},
        {QStringLiteral("Домашний телефон"), 50, false, false},
    };
    return cols;
}

const QStringList &searchedColumns()
{
    static const QStringList cols = {QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Класс")};
    return cols;
}

const Column *find(const QString &name)
{
    for (const Column &c : columns())
        if (c.name == name)
            return &c;
    return nullptr;
}

int maxLength(const QString &column)
{
    // An unknown name gives 0, the same answer as the number column.
    const Column *c = find(column);
    return c ? c->maxLength : 0;
}

bool isDate(const QString &text)
{
    // The size is tested first, so the fixed positions read below exist.
    if (text.size() != 10 || text[2] != u'.' || text[5] != u'.')
        return false;
    // Digits are tested one by one because toInt() would also take a sign: "+1.02.2000" has the
    // right length and dots.
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    const int d = text.mid(0, 2).toInt();
    const int m = text.mid(3, 2).toInt();
    const int y = text.mid(6, 4).toInt();
    // Refuses text of the right shape that names no day, such as 31.02.2000.
    return y >= 1 && QDate::isValid(y, m, d);
}

QString tooLongMessage(const QString &column)
{
    return QStringLiteral("Значение поля «%1» длиннее %2 символов").arg(column).arg(maxLength(column));
}

QString notDateMessage(const QString &column)
{
    return QStringLiteral("Значение поля «%1» не является датой: введите дату в виде ДД.ММ.ГГГГ или оставьте поле пустым")
        .arg(column);
}

QString createTableSql(const TableDialect &dialect)
{
    QStringList cols;
    for (const Column &c : columns()) {
        const QString q = u'"' + c.name + u'"';
        if (c.isNumber) {
            cols << q + u' ' + dialect.numberColumn;
            continue;
        }
        // The first arg() fills %1 to %4 together, leaving %5 for the limit; Имя ends in a check
        // that its length is <= 50.
        QString col = QStringLiteral("%1 %2 CONSTRAINT \"длина: %3\" CHECK (%4(%1) <= %5)")
                          .arg(q, dialect.textType, c.name, dialect.lengthFunction)
                          .arg(c.maxLength);
        // Empty text passes before the date rule is asked, and NULL passes because a CHECK refuses
        // only what is false.
        if (c.isDate)
            col += QStringLiteral(" CONSTRAINT \"дата: %1\" CHECK (%2 = '' OR %3)").arg(c.name, q, dialect.isDate(q));
        cols << col;
    }
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(dialect.table, cols.join(QStringLiteral(",\n  ")));
}

void checkValue(const QString &column, const QString &text)
{
    const Column *c = find(column);
    if (!c || c->isNumber)
        return;
    // Counted as the engines count: in characters, not UTF-16 units.
    if (text.toUcs4().size() > c->maxLength)
        throw DbError(tooLongMessage(column));
    // Reached only within the length limit: "1.2.2000" gets the date message, an eleven-character
    // text the length message.
    if (c->isDate && !text.isEmpty() && !isDate(text))
        throw DbError(notDateMessage(column));
}

} // namespace RegisterSchema

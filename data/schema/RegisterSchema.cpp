/*
 * Holds the one table of column descriptions and derives from it the column lists, the SQL texts
 * and the value checks. Lookups and lists hand out pointers or references into that table instead
 * of copies, so a column's identity is its address. The CHECK rules for a new table and the checks
 * made on a value beforehand read the same descriptions and share their messages, which keeps both
 * sides in step. A change to a row of the table therefore reaches statements, rules and messages
 * together.
 */
#include "data/schema/RegisterSchema.h"
#include "data/schema/DbError.h"

#include <QDate>

namespace RegisterSchema {

namespace {

const std::array<Column, kColumnCount> &table()
{
    // Built on the first call and kept until the program ends, so pointers to its elements stay
    // valid. № must stay first: numberColumn() and typedColumns() find it by position, not by
    // isNumber.
    static const std::array<Column, kColumnCount> cols = {{
        {kNumber, 0, true, false, 20, false, QStringLiteral("по номеру"), false},
        {QStringLiteral("Фамилия"), 50, false, false, 139, true, QStringLiteral("по фамилии"), true, Role::Name},
        {QStringLiteral("Имя"), 50, false, false, 149, true, QStringLiteral("по имени"), true, Role::Name},
        {QStringLiteral("Отчество"), 50, false, false, 135, false, QStringLiteral("по отчеству"), true, Role::Name},
        {QStringLiteral("Дата рождения"), 10, false, true, 118, false, {}, true},
        {QStringLiteral("Класс"), 50, false, false, 73, true, QStringLiteral("по классу"), false, Role::Class},
        {QStringLiteral("Школа"), 100, false, false, 73, false, QStringLiteral("по школе"), false},
        {QStringLiteral("Город"), 50, false, false, 117, false, QStringLiteral("по городу"), false},
        {QStringLiteral("Адрес"), 200, false, false, 129, false, QStringLiteral("по адресу"), false},
        {QStringLiteral("Домашний телефон"), 50, false, false, 128, false, {}, false},
    }};
    return cols;
}

std::vector<const Column *> where(bool (*keep)(const Column &))
{
    std::vector<const Column *> out;
    for (const Column &c : table())
        if (keep(c))
            out.push_back(&c);
    return out;
}

} // namespace

std::span<const Column> columns()
{
    return table();
}

std::span<const Column> typedColumns()
{
    return columns().subspan(1);
}

const Column &numberColumn()
{
    return table().front();
}

const Column *find(const QString &name)
{
    for (const Column &c : table())
        if (c.name == name)
            return &c;
    return nullptr;
}

int maxLength(const QString &column)
{
    const Column *c = find(column);
    // № gives 0 as well as an unknown name, and checkValue takes a limit of 0 as no limit.
    return c ? c->maxLength : 0;
}

std::vector<const Column *> searchedColumns()
{
    return where([](const Column &c) { return c.searched; });
}

std::vector<const Column *> sortedColumns()
{
    return where([](const Column &c) { return !c.orderPhrase.isEmpty(); });
}

std::vector<const Column *> identifyingColumns()
{
    return where([](const Column &c) { return c.identifies; });
}

std::vector<const Column *> nameColumns()
{
    return where([](const Column &c) { return c.role == Role::Name; });
}

const Column &classColumn()
{
    for (const Column &c : table())
        if (c.role == Role::Class)
            return c;
    // Reached only if no row of the table has Role::Class, which would be undefined behaviour:
    // keep one row with that role.
    Q_UNREACHABLE();
}

QString everyPupilStatement()
{
    return QStringLiteral("select * from %1").arg(quoteIdentifier(kTable));
}

QString quoteIdentifier(const QString &name)
{
    QString n = name;
    // A quote inside the name is doubled so that it cannot end the identifier early: a"b becomes
    // "a""b".
    return u'"' + n.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString statementName(const Column &column)
{
    return column.name.contains(u' ') ? u'[' + column.name + u']' : column.name;
}

QString insertStatement()
{
    QStringList names, marks;
    for (const Column &c : typedColumns()) {
        names << statementName(c);
        marks << QStringLiteral("?");
    }
    // Names and marks grow in the same loop, so the nth ? belongs to the nth typed column, and
    // values must be bound in that order.
    return QStringLiteral("insert into %1 (%2) values (%3)")
        .arg(kTable, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

QString insertWhole(bool withNumber, int rows)
{
    QStringList names, marks;
    for (const Column &c : withNumber ? columns() : typedColumns()) {
        names << quoteIdentifier(c.name);
        marks << QStringLiteral("?");
    }
    const QString row = QStringLiteral("(%1)").arg(marks.join(QStringLiteral(", ")));
    // The row's group of marks is repeated whole: two rows with № take 20 values, the first
    // pupil's ten and then the second's. rows must be at least 1, or nothing follows "values".
    return QStringLiteral("insert into %1 (%2) values %3")
        .arg(quoteIdentifier(kTable), names.join(QStringLiteral(", ")),
             QStringList(rows, row).join(QStringLiteral(", ")));
}

QString insertReturningNumber(bool withNumber)
{
    return insertWhole(withNumber) + QStringLiteral(" returning ") + quoteIdentifier(kNumber);
}

bool isDate(const QString &text)
{
    // Two digits, two digits, four digits: QDate alone would also take a
    // sign or fewer digits of the year.
    if (text.size() != 10)
        return false;
    // Positions 2 and 5 are left to the format below, which wants dots there. 31.02.2020 passes
    // this loop, but QDate finds no such day.
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return QDate::fromString(text, QStringLiteral("dd.MM.yyyy")).isValid();
}

QString tooLongMessage(const QString &column, int limit)
{
    return QStringLiteral("Значение поля «%1» длиннее %2 символов").arg(column).arg(limit);
}

QString nulMessage(const QString &column)
{
    return QStringLiteral("Значение поля «%1» содержит символ с кодом 0, который реестр не хранит: "
                          "удалите его из текста")
        .arg(column);
}

QString nulMessage()
{
    return QStringLiteral("Значение содержит символ с кодом 0, который реестр не хранит: удалите его из текста");
}

QString notDateMessage(const QString &column)
{
    return QStringLiteral("Значение поля «%1» не является датой: введите дату в виде ДД.ММ.ГГГГ или оставьте поле пустым")
        .arg(column);
}

std::vector<Rule> rules(const TableDialect &dialect)
{
    std::vector<Rule> out;
    for (const Column &c : columns()) {
        if (c.isNumber)
            continue;
        const QString q = quoteIdentifier(c.name);
        // A date column gets two rules, this one and the date rule after it. The "длина: " and
        // "дата: " prefixes are also what ruleMessage tells the rules apart by, so they must
        // change together.
        out.push_back({QStringLiteral("длина: ") + c.name, &c,
                       QStringLiteral("%1(%2) <= %3").arg(dialect.lengthFunction, q).arg(c.maxLength)});
        if (c.isDate)
            out.push_back({QStringLiteral("дата: ") + c.name, &c, QStringLiteral("%1 = '' OR %2").arg(q, dialect.isDate(q))});
    }
    return out;
}

QString ruleMessage(const Rule &rule)
{
    // Any name without the date prefix is taken for a length rule; the limit quoted is the
    // column's size in the table above.
    return rule.name.startsWith(QStringLiteral("дата: ")) ? notDateMessage(rule.column->name)
                                                          : tooLongMessage(rule.column->name, rule.column->maxLength);
}

QString createTableSql(const TableDialect &dialect)
{
    const std::vector<Rule> all = rules(dialect);
    QStringList cols;
    for (const Column &c : columns()) {
        const QString q = quoteIdentifier(c.name);
        if (c.isNumber) {
            cols << q + u' ' + dialect.numberColumn;
            continue;
        }
        QString col = q + u' ' + dialect.textType;
        // Comparing addresses works because the rules and this loop both point into the same
        // static table; a copied Column would match no rule and lose its checks.
        for (const Rule &r : all)
            if (r.column == &c)
                col += QStringLiteral(" CONSTRAINT \"%1\" CHECK (%2)").arg(r.name, r.expression);
        cols << col;
    }
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(dialect.table, cols.join(QStringLiteral(",\n  ")));
}

qsizetype characterCount(const QString &text)
{
    return text.toUcs4().size();
}

void checkValue(const QString &column, const QString &text, int limit)
{
    // NUL is tested first and for any column name, known or not, so a text that is also too long
    // is reported for its NUL.
    if (text.contains(QChar(0)))
        throw DbError(nulMessage(column));
    // Counted as the engines count: in characters, not UTF-16 units.
    if (limit > 0 && characterCount(text) > limit)
        throw DbError(tooLongMessage(column, limit));
    // A column outside the table has had its NUL and length checks by now, and has no date rule to
    // keep. For a date column an empty text passes, as it does in the CHECK.
    const Column *c = find(column);
    if (!c || c->isNumber)
        return;
    if (c->isDate && !text.isEmpty() && !isDate(text))
        throw DbError(notDateMessage(column));
}

} // namespace RegisterSchema

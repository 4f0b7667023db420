#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// The table BD of a pupil register: its ten columns in the order the grid
// shows them, and the rules every engine enforces on their values.
namespace RegisterSchema {

struct Column {
    QString name;
    int maxLength; // characters; 0 for the number
    bool isNumber; // the number the database assigns
    bool isDate;   // a calendar date written ДД.ММ.ГГГГ, or empty
};

inline const QString kTable = QStringLiteral("BD");
inline const QString kNumber = QStringLiteral("№");
inline const QString kBirthDate = QStringLiteral("Дата рождения");

const std::vector<Column> &columns();
const Column *find(const QString &name);

// The column sizes: every text column takes at least the 50 characters an
// Access register gave its text columns, so nothing an office kept there is
// too long here.
int maxLength(const QString &column);

// The columns the search page looks in, each kept in an index of its text
// folded for searching.
const QStringList &searchedColumns();

// Whether text is a real calendar date written ДД.ММ.ГГГГ.
bool isDate(const QString &text);

// Throws DbError with a message naming the column when the engine would
// refuse text for it. NULL is always allowed.
void checkValue(const QString &column, const QString &text);

// How an engine's SQL spells the pieces of table BD's definition.
struct TableDialect {
    QString table;          // BD, quoted as the engine needs
    QString numberColumn;   // the type and rule of №
    QString textType;       // the type of the other columns
    QString lengthFunction; // characters in a text
    // The rule that a quoted column holds a calendar date ДД.ММ.ГГГГ (an
    // empty text and NULL allowed besides, by the caller).
    std::function<QString(const QString &quotedColumn)> isDate;
};

// CREATE TABLE for BD: each rule a named CHECK ("длина: <column>",
// "дата: <column>"), which the engines translate back into their messages.
QString createTableSql(const TableDialect &dialect);

// The user-visible message for a value refused by a column's rule.
QString tooLongMessage(const QString &column);
QString notDateMessage(const QString &column);

} // namespace RegisterSchema

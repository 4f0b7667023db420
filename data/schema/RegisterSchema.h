#pragma once

#include <QString>
#include <array>
#include <functional>
#include <span>
#include <vector>

// The table BD of a pupil register, described once: its ten columns in the
// order the grid shows them, what each holds, how the grid and the pages
// use it, and the rules every engine enforces on its values. Everything
// that names the columns (the table's definition on both engines, the
// insert of a pupil, the grid's columns, the add page's fields, the made-up
// pupils, the searched and sorted columns, the Access import) is built from
// here.
namespace RegisterSchema {

// What a column is to the program beyond its values: one of the pupil's
// names (which lists are ordered by after their chosen column, and which
// tell a pupil to the user), or the class (by which a list of one class is
// made).
enum class Role { Other, Name, Class };

struct Column {
    QString name;
    int maxLength;  // characters; 0 for the number
    bool isNumber;  // the number the database assigns
    bool isDate;    // a calendar date written ДД.ММ.ГГГГ, or empty
    int gridWidth;  // pixels, as the window stores the grid's columns
    bool searched;  // the search page looks here; kept in a search index
    // An order by this column as the program names it ("по фамилии");
    // empty for a column nothing is sorted by.
    QString orderPhrase;
    // Part of who the pupil is (names and birth date), as opposed to where
    // the pupil is found: a row whose № now holds another person is another
    // pupil.
    bool identifies = false;
    Role role = Role::Other;
};

inline const QString kTable = QStringLiteral("BD");
// The register file the program keeps in its folder (the working folder,
// unless a server's address names another register): the name the form's
// connection string has always had, and every message that names the file.
inline const QString kRegisterFile = QStringLiteral("База.mdb");
inline const QString kNumber = QStringLiteral("№");

inline constexpr std::size_t kColumnCount = 10;

// The ten columns, № first.
std::span<const Column> columns();
// The nine after №, in table order: what adding a pupil gives.
std::span<const Column> typedColumns();
const Column &numberColumn();
// nullptr when the table has no such column.
const Column *find(const QString &name);

// One pupil's values for the typed columns, in their order.
using Pupil = std::array<QString, kColumnCount - 1>;

// The column sizes: every text column takes at least the 50 characters an
// Access register gave its text columns, so nothing an office kept there is
// too long here. 0 for a column the register does not have.
int maxLength(const QString &column);

// The columns the search page looks in, in table order, each kept in an
// index of its text folded for searching.
std::vector<const Column *> searchedColumns();
// The columns the sort page orders by, in table order.
std::vector<const Column *> sortedColumns();
// The columns that tell who a pupil is, in table order.
std::vector<const Column *> identifyingColumns();
// The pupil's names, surname first, in table order.
std::vector<const Column *> nameColumns();
// The column of the pupil's class.
const Column &classColumn();

// --- statement texts
// An identifier quoted for SQL, as both engines quote it.
QString quoteIdentifier(const QString &name);
// The statement that reads every pupil as the table holds them.
QString everyPupilStatement();
// A column as the program's own statements write it: bare, or in
// [brackets] when its name holds a blank.
QString statementName(const Column &column);
// The program's statement that adds one pupil: the typed columns in table
// order, one ? for each.
QString insertStatement();
// The statement that writes whole pupils (one, or `rows` of them at once),
// with their № given or left to the database: quoted as both engines take
// it; and the same for one pupil, returning the № the pupil got.
QString insertWhole(bool withNumber, int rows = 1);
QString insertReturningNumber(bool withNumber);

// --- value rules
// Whether text is a real calendar date written ДД.ММ.ГГГГ.
bool isDate(const QString &text);

// The characters of a text as the engines count them: code points, so that
// a character outside the BMP (two UTF-16 units) counts once.
qsizetype characterCount(const QString &text);

// Throws DbError with a message naming the column when the engine would
// refuse text for it: longer than `limit` characters (the column's size in
// this register; 0 for none), no real date where one is due, or holding a
// NUL character. NULL is always allowed.
void checkValue(const QString &column, const QString &text, int limit);

// How an engine's SQL spells the pieces of table BD's definition.
struct TableDialect {
    QString table;          // BD as the engine's definition names it
    QString numberColumn;   // the type and rule of №
    QString textType;       // the type of the other columns
    QString lengthFunction; // characters in a text
    // The rule that a quoted column holds a calendar date ДД.ММ.ГГГГ (an
    // empty text and NULL allowed besides, by the caller).
    std::function<QString(const QString &quotedColumn)> isDate;
};

// One of the rules table BD keeps on a column's values, by the name its
// CHECK has ("длина: <column>", "дата: <column>"), which the engines
// translate back into their messages: the condition a value must not make
// false (NULL keeps every rule).
struct Rule {
    QString name;
    const Column *column;
    QString expression;
};
std::vector<Rule> rules(const TableDialect &dialect);
// What the user is told of a value that breaks the rule.
QString ruleMessage(const Rule &rule);

// CREATE TABLE for BD, each rule a named CHECK.
QString createTableSql(const TableDialect &dialect);

// The user-visible message for a value refused by a column's rule.
QString tooLongMessage(const QString &column, int limit);
QString notDateMessage(const QString &column);
// A text holding a NUL character, in a column, or where the column is not
// known.
QString nulMessage(const QString &column);
QString nulMessage();

} // namespace RegisterSchema

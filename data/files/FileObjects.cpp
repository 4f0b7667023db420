/*
 * Reads the schema table of a register file and sorts each object into the program's own or
 * foreign. Ownership is judged by text: the stored SQL is compared with the statement the program
 * would write, so a change in how RegisterSchema, RussianText or SqliteEngine word their SQL makes
 * existing files look foreign or inexact. read gathers the Inventory in one pass and judges the
 * rules and exactness after it, when everything has been seen; described turns the result into
 * words for the user.
 */
#include "data/files/FileObjects.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "data/rows/RussianText.h"
#include "data/schema/RegisterSchema.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace FileObjects {

namespace {

using RegisterSchema::quoteIdentifier;

// What follows the prefix is the column's name, which searchedColumnOf cuts out and looks up.
const QString kIndexPrefix = QStringLiteral("BD: поиск по полю ");

QString column(sqlite3_stmt *s, int col)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, col)), sqlite3_column_bytes(s, col));
}

// Whether BD's definition keeps the rule, as strictly as the program's
// own (a size rule may allow fewer characters).
bool keeps(const QString &tableSql, const RegisterSchema::Rule &rule)
{
    // The program's own wording is found as it stands; only size rules get the looser reading
    // below.
    if (tableSql.contains(QStringLiteral("CONSTRAINT \"%1\" CHECK (%2)").arg(rule.name, rule.expression)))
        return true;
    if (!rule.name.startsWith(QStringLiteral("длина: ")))
        return false;
    static const QRegularExpression size(
        QStringLiteral(R"re(CONSTRAINT\s+"длина: ([^"]+)"\s+CHECK\s*\(\s*length\s*\(\s*"([^"]+)"\s*\)\s*<=\s*(\d+)\s*\))re"),
        QRegularExpression::CaseInsensitiveOption);
    // BD has a size rule for more than one column, so the matches are gone through until the one
    // for this column. With a maxLength of 50, «<= 30» keeps the rule and «<= 60» does not.
    for (auto it = size.globalMatch(tableSql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == rule.column->name && m.captured(2) == rule.column->name &&
            m.captured(3).toInt() <= rule.column->maxLength)
            return true;
    }
    return false;
}

// The search index of a column as the program makes it.
const RegisterSchema::Column *searchedColumnOf(const QString &name, const QString &table, const QString &sql)
{
    if (!name.startsWith(kIndexPrefix) || table.compare(RegisterSchema::kTable, Qt::CaseInsensitive) != 0)
        return nullptr;
    const RegisterSchema::Column *c = RegisterSchema::find(name.mid(kIndexPrefix.size()));
    if (!c || !c->searched)
        return nullptr;
    const QString expected = QStringLiteral("CREATE INDEX %1 on %2 (%3)")
                                 .arg(quoteIdentifier(name), quoteIdentifier(RegisterSchema::kTable),
                                      RussianText::sqliteSearchIndex(quoteIdentifier(c->name)));
    // A right name is not enough: an index over another expression would not serve the program's
    // search, so the whole statement must be equal.
    return sql == expected ? c : nullptr;
}

} // namespace

Inventory read(const SqliteFile &file)
{
    sqlite3_stmt *s = nullptr;
    // SQLite stores no SQL for the indexes it makes itself; ifnull turns that into the empty text
    // tested below.
    int rc = sqlite3_prepare_v2(file.handle(), "select type, name, tbl_name, ifnull(sql, '') from sqlite_master", -1, &s,
                                nullptr);
    if (rc != SQLITE_OK)
        file.fail(rc);
    Inventory out;
    QString tableSql;
    bool sequence = false;
    bool statistics = false;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const QString type = column(s, 0), name = column(s, 1), table = column(s, 2), sql = column(s, 3);
        if (type == u"table" && name.compare(RegisterSchema::kTable, Qt::CaseInsensitive) == 0) {
            tableSql = sql;
        } else if (type == u"table" && name == u"sqlite_sequence") {
            sequence = true;
        } else if (type == u"table" && name.startsWith(QStringLiteral("sqlite_stat"))) {
            // SQLite's own statistics of the indexes (ANALYZE): not
            // foreign, though the program never makes them.
            statistics = true;
        } else if (type == u"index") {
            if (const RegisterSchema::Column *c = searchedColumnOf(name, table, sql)) {
                out.indexes << name;
                out.indexColumns << c->name;
            } else {
                // Set for SQLite's automatic indexes too: they are not listed as foreign, yet the
                // file is no longer exact.
                out.otherIndexes = true;
                // An index SQLite made for a table's own UNIQUE rule goes
                // with that table.
                if (!sql.isEmpty())
                    out.foreign << QStringLiteral("индекс «%1»").arg(name);
            }
        } else if (type == u"trigger") {
            out.foreign << QStringLiteral("триггер «%1» таблицы «%2»").arg(name, table);
        } else if (type == u"view") {
            out.foreign << QStringLiteral("представление «%1»").arg(name);
        } else {
            out.foreign << QStringLiteral("таблица «%1»").arg(name);
        }
    }
    // Finalized before the result is looked at, since fail throws and would leave the statement
    // open.
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE)
        file.fail(rc);
    // Without a BD there is no definition to search, and missingRules stays empty rather than
    // naming every rule.
    if (!tableSql.isEmpty())
        for (const RegisterSchema::Rule &rule : RegisterSchema::rules(SqliteEngine::dialect()))
            if (!keeps(tableSql, rule))
                out.missingRules << rule.name;
    // Comparing the counts is enough for the indexes: each one listed matched a searched column,
    // and index names are unique within a file, so equal numbers mean that none is missing.
    out.exact = out.foreign.isEmpty() && !out.otherIndexes && !statistics && sequence && tableSql == SqliteEngine::schemaSql() &&
                out.indexes.size() == qsizetype(RegisterSchema::searchedColumns().size());
    return out;
}

QString described(const Inventory &inventory)
{
    QStringList said = inventory.foreign;
    // When every rule is missing, one phrase replaces the list of names.
    if (inventory.missingRules.size() == qsizetype(RegisterSchema::rules(SqliteEngine::dialect()).size()))
        said << QStringLiteral("таблица BD без правил реестра (размеров полей и даты рождения)");
    else if (!inventory.missingRules.isEmpty())
        said << QStringLiteral("таблица BD без правил реестра «%1»").arg(inventory.missingRules.join(QStringLiteral("», «")));
    return said.join(QStringLiteral(", "));
}

} // namespace FileObjects

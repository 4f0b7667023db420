/*
 * Holds what the engines share: the search index statements, the column size limits and the check
 * of table BD's layout. acceptTable() either stores the limits or throws, and columnLimit() and
 * brokenRule() answer from what it stored.
 */
#include "data/engines/Engine.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

#include <algorithm>

Engine::Engine() = default;
Engine::~Engine() = default;

QStringList Engine::searchIndexStatements() const
{
    using RegisterSchema::quoteIdentifier;
    QStringList out;
    // Each engine supplies only the indexed expression; "if not exists" lets the statements run
    // again on a register that has the indexes.
    for (const RegisterSchema::Column *col : RegisterSchema::searchedColumns())
        out << QStringLiteral("create index if not exists %1 on %2 (%3)")
                   .arg(quoteIdentifier(QStringLiteral("BD: поиск по полю ") + col->name),
                        quoteIdentifier(RegisterSchema::kTable), searchIndexExpression(quoteIdentifier(col->name)));
    return out;
}

int Engine::columnLimit(const QString &column) const
{
    const auto it = limits_.find(column);
    return it == limits_.end() ? 0 : it->second;
}

std::optional<DbError> Engine::brokenRule(const QString &rule) const
{
    // The column name follows the prefix, so mid(7) skips the seven characters of "длина: " and
    // mid(6) below the six of "дата: ".
    if (rule.startsWith(QStringLiteral("длина: ")))
        return DbError(RegisterSchema::tooLongMessage(rule.mid(7), columnLimit(rule.mid(7))));
    if (rule.startsWith(QStringLiteral("дата: ")))
        return DbError(RegisterSchema::notDateMessage(rule.mid(6)));
    return std::nullopt;
}

void Engine::acceptTable(const std::vector<TableColumn> &columns, std::map<QString, int> limits, const QString &where)
{
    // Faults are gathered first and thrown together, so one message names every mismatch; each
    // expected column adds at most one.
    QStringList faults;
    for (const RegisterSchema::Column &c : RegisterSchema::columns()) {
        const auto found = std::find_if(columns.begin(), columns.end(),
                                        [&](const TableColumn &t) { return t.name == c.name; });
        if (found == columns.end())
            faults << QStringLiteral("нет столбца «%1»").arg(c.name);
        else if (c.isNumber && !found->numbered)
            faults << QStringLiteral("номера «%1» не назначает база данных").arg(c.name);
        else if (!c.isNumber && !found->isText)
            faults << QStringLiteral("столбец «%1» не текстовый").arg(c.name);
    }
    for (const TableColumn &t : columns)
        if (!RegisterSchema::find(t.name))
            faults << QStringLiteral("лишний столбец «%1»").arg(t.name);
    if (!faults.isEmpty()) {
        // After a refusal columnLimit() answers 0, not a limit left from an earlier table.
        limits_.clear();
        throw DbError(QStringLiteral("Таблица BD в %1 устроена не так, как в реестре учеников (%2); "
                                     "программа её не открывает и ничего в ней не меняет")
                          .arg(where, faults.join(QStringLiteral(", "))));
    }
    limits_ = std::move(limits);
}


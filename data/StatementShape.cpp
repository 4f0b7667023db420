/*
 * Recognises two statements over table BD by pattern, without parsing: all rows ordered by one
 * column, and the rows whose column equals a placeholder. A statement that fits neither, or names
 * a column RegisterSchema does not know, comes back as Kind::Other with an empty column.
 */
#include "data/StatementShape.h"
#include "data/RegisterSchema.h"

#include <QRegularExpression>

namespace {

// A bare name stops at a space, so "order by X desc" fits neither pattern and stays Kind::Other; a
// bracketed name may hold spaces.
const QString kIdent = QStringLiteral(R"((\[[^\]]+\]|[^\s\[\]=?;()'",*]+))");

QString columnName(const QString &ident)
{
    return ident.startsWith(u'[') ? ident.mid(1, ident.size() - 2) : ident;
}

} // namespace

StatementShape StatementShape::of(const QString &sql)
{
    static const QRegularExpression sorted(
        QStringLiteral(R"(^\s*select\s*\*\s*from\s+BD\s+order\s+by\s+%1\s*;?\s*$)").arg(kIdent),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression searched(
        QStringLiteral(R"(^\s*select\s*\*\s*from\s+BD\s+where\s+%1\s*=\s*\?\s*;?\s*$)").arg(kIdent),
        QRegularExpression::CaseInsensitiveOption);
    StatementShape shape;
    QRegularExpressionMatch m = sorted.match(sql);
    if (m.hasMatch())
        shape.kind = Kind::SortedBy;
    else if ((m = searched.match(sql)).hasMatch())
        shape.kind = Kind::SearchedBy;
    else
        return shape;
    // The table's name is case-sensitive in the program's statements.
    if (!sql.contains(QStringLiteral(" BD")) && !sql.contains(QStringLiteral("*BD")))
        return {};
    // m holds the match of whichever pattern fitted; both capture the column as group 1.
    shape.column = columnName(m.captured(1));
    if (!RegisterSchema::find(shape.column))
        return {};
    return shape;
}

/*
 * Builds the SQL text and bound values for a request; a column the schema doesn't know goes into
 * the text as given, and a Statement request yields empty text and no values.
 */
#include "data/view/ViewRequest.h"
#include "data/schema/RegisterSchema.h"

namespace {

QString columnInStatement(const QString &name)
{
    const RegisterSchema::Column *c = RegisterSchema::find(name);
    return c ? RegisterSchema::statementName(*c) : name;
}

} // namespace

QString ViewRequest::statementText() const
{
    const QString all = QStringLiteral("select * from %1").arg(RegisterSchema::kTable);
    switch (kind) {
    case Kind::Statement:
        break;
    case Kind::AllPupils:
        return all;
    case Kind::OrderedBy:
        return QStringLiteral("%1 ORDER BY %2").arg(all, columnInStatement(column));
    case Kind::Matching:
        return QStringLiteral("%1 where %2 = ?").arg(all, columnInStatement(column));
    }
    return {};
}

Params ViewRequest::values() const
{
    // One value for the one "?" that statementText() writes for Matching; the two must change
    // together.
    if (kind == Kind::Matching)
        return {Param::fromText(text)};
    return {};
}

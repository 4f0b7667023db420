#include "data/Engine.h"
#include "data/LongWork.h"
#include "data/RegisterSchema.h"
#include "data/RussianText.h"
#include "data/StatementShape.h"

Engine::Engine() = default;
Engine::~Engine() = default;

const RussianCollator &Engine::collator()
{
    if (!collator_)
        collator_ = std::make_unique<RussianCollator>();
    return *collator_;
}

QStringList Engine::searchIndexStatements() const
{
    QStringList out;
    for (const QString &col : RegisterSchema::searchedColumns())
        out << QStringLiteral("create index if not exists %1 on %2 (%3)")
                   .arg(quoteIdentifier(QStringLiteral("BD: поиск по полю ") + col), quoteIdentifier(RegisterSchema::kTable),
                        searchIndexExpression(quoteIdentifier(col)));
    return out;
}

std::unique_ptr<Snapshot> Engine::select(const QString &sql, const Params &params)
{
    const StatementShape shape = StatementShape::of(sql);
    switch (shape.kind) {
    case StatementShape::Kind::SortedBy: {
        // Numbers compare alike everywhere, and the engine walks its own
        // numbering in order at no cost.
        if (RegisterSchema::find(shape.column)->isNumber)
            break;
        LongWork::Scope work;
        // Reading the table as it lies and ordering it here beats the
        // engine's own sort, which walks an index row by row or sorts whole
        // records, and the order is the Russian dictionary's on every engine.
        auto snap = selectStatement(QStringLiteral("select * from BD"), {});
        const int col = snap->columnIndex(shape.column);
        if (col >= 0) {
            LongWork::tick();
            snap->orderBy(col, collator());
        }
        return snap;
    }
    case StatementShape::Kind::SearchedBy: {
        const RegisterSchema::Column *c = RegisterSchema::find(shape.column);
        if (c->isNumber || params.size() != 1 || params[0].kind != Param::Kind::Text)
            break;
        return selectStatement(QStringLiteral("select * from BD where %1").arg(searchCondition(quoteIdentifier(shape.column))),
                               searchValues(params[0].text));
    }
    case StatementShape::Kind::Other:
        break;
    }
    return selectStatement(sql, params);
}

#include "operations/Sequences.h"
#include "data/RecordView.h"

namespace Sequences {

namespace {

// Setting a statement's text also sets its values, as a query's parameters
// follow its text: the default view statement takes none.
void replaceStatement(RecordView &view, const QString &statement, Params values)
{
    view.setSql(statement);
    view.setParameters(std::move(values));
}

} // namespace

void closeAndClear(RecordView &view)
{
    view.close();
    view.clearSql();
}

void addStatement(RecordView &view, const QString &statement, Params values)
{
    view.addSqlLine(statement);
    view.setParameters(std::move(values));
}

void requery(RecordView &view, const QString &statement, Params values)
{
    closeAndClear(view);
    addStatement(view, statement, std::move(values));
    view.open();
}

void commandAndReset(RecordView &view, const QString &command, Params values)
{
    replaceStatement(view, command, std::move(values));
    view.execSql();
    replaceStatement(view, kDefaultView, {});
    view.close();
    view.open();
}

} // namespace Sequences

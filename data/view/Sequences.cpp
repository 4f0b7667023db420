/*
 * Runs RecordView's calls in the order they depend on: close, set the text, then values and
 * request, then open. Values come after the text because each change of text clears them.
 * commandAndReset() borrows the same view for a command and then opens it on the full list;
 * failures leave as exceptions.
 */
#include "data/view/Sequences.h"
#include "data/schema/DbError.h"
#include "data/schema/LongWork.h"
#include "data/view/RecordView.h"

namespace Sequences {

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

void addStatement(RecordView &view, const ViewRequest &request)
{
    addStatement(view, request.statementText(), request.values());
    view.setRequest(request);
}

void requery(RecordView &view, const ViewRequest &request)
{
    closeAndClear(view);
    addStatement(view, request);
    view.open();
}

void requery(RecordView &view, const QString &statement, Params values)
{
    closeAndClear(view);
    addStatement(view, statement, std::move(values));
    view.open();
}

qint64 commandAndReset(RecordView &view, const QString &command, Params values)
{
    // Setting a statement's text also sets its values, as a query's
    // parameters follow its text.
    view.setSql(command);
    view.setParameters(std::move(values));
    qint64 affected = 0;
    try {
        LongWork::Scope work(QStringLiteral("Изменение реестра"));
        affected = view.execSql();
    } catch (const DbError &e) {
        // A command the user cancelled changed nothing: the view shows
        // what it showed.
        if (e.kind() == DbError::Kind::Cancelled)
            view.showAsBefore();
        throw failedWrite(e);
    }
    const ViewRequest all = ViewRequest::allPupils();
    view.setSql(all.statementText());
    view.setRequest(all);
    // Setting the text does not close a view that is loading, and open() returns at once on an
    // active one, so this makes sure the rows are read afresh.
    view.close();
    view.open();
    return affected;
}

} // namespace Sequences

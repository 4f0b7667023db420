/*
 * Turns a change to one row into a single SQL statement, with names quoted into the text and
 * values bound to question marks. Parameters must be pushed in the order their marks appear in the
 * finished statement. An update also carries the old values as conditions, so it finds its row
 * only while those columns are unchanged, and a miss is reported as a DbError; a delete goes by
 * the number alone.
 */
#include "data/RowWriter.h"
#include "data/DbError.h"
#include "data/RegisterSchema.h"

namespace {

// The flag decides, not the text: an empty text with isNull false is bound as text, so it stays
// distinct from NULL.
Param valueParam(bool isNull, const QString &text)
{
    return isNull ? Param::null() : Param::fromText(text);
}

} // namespace

qint64 RowWriter::insert(const std::vector<Change> &values)
{
    const QString number = RegisterSchema::quoteIdentifier(RegisterSchema::kNumber);
    QString cols, marks;
    Params params;
    for (const Change &c : values) {
        if (!cols.isEmpty()) {
            cols += u", ";
            marks += u", ";
        }
        cols += RegisterSchema::quoteIdentifier(c.column);
        marks += u'?';
        params.push_back(valueParam(c.newNull, c.newText));
    }
    const QString table = RegisterSchema::quoteIdentifier(RegisterSchema::kTable);
    // With no values the column list would be empty, so the row is asked for with default values
    // instead.
    const QString sql = values.empty()
        ? QStringLiteral("insert into %1 default values returning %2").arg(table, number)
        : QStringLiteral("insert into %1 (%2) values (%3) returning %4").arg(table, cols, marks, number);
    // Run as a select because the returning clause hands back a row, which holds the assigned
    // number.
    const auto result = engine_.select(sql, params);
    if (result->rowCount() != 1)
        throw DbError(QStringLiteral("База данных не сообщила номер новой записи"));
    return result->text(0, 0).toLongLong();
}

void RowWriter::update(qint64 number, const std::vector<Change> &changes)
{
    // Without changes the set list would be empty; the row is then not looked up at all.
    if (changes.empty())
        return;
    const QString table = RegisterSchema::quoteIdentifier(RegisterSchema::kTable);
    const QString numberCol = RegisterSchema::quoteIdentifier(RegisterSchema::kNumber);
    QString sets, checks;
    Params params;
    for (const Change &c : changes) {
        if (!sets.isEmpty())
            sets += u", ";
        sets += RegisterSchema::quoteIdentifier(c.column) + QStringLiteral(" = ?");
        params.push_back(valueParam(c.newNull, c.newText));
    }
    // The number's mark stands between the two groups: two changes bind new, new, number, old,
    // old.
    params.push_back(Param::fromInteger(number));
    // Only the changed columns are compared, so another program's edit to a different column of
    // the row does not block this one.
    for (const Change &c : changes) {
        // A plain = is never true for NULL, so a cell that was NULL would look changed by someone
        // else.
        checks += QStringLiteral(" and ") + engine_.nullSafeEquals(RegisterSchema::quoteIdentifier(c.column), QStringLiteral("?"));
        params.push_back(valueParam(c.oldNull, c.oldText));
    }
    const QString sql = QStringLiteral("update %1 set %2 where %3 = ?%4").arg(table, sets, numberCol, checks);
    if (engine_.execute(sql, params) == 1)
        return;

    // No match means either a missing row or differing old values; this query only chooses the
    // message, and both paths throw.
    const auto still = engine_.select(QStringLiteral("select 1 from %1 where %2 = ?").arg(table, numberCol),
                                      {Param::fromInteger(number)});
    if (still->rowCount() == 0)
        throw DbError(QStringLiteral("Запись № %1 удалена другой программой, изменение не сохранено. "
                                     "Нажмите Esc, чтобы отменить его, и обновите таблицу")
                          .arg(number));
    throw DbError(QStringLiteral("Запись № %1 уже изменена другой программой, изменение не сохранено. "
                                 "Нажмите Esc, чтобы отменить его, и обновите таблицу, чтобы увидеть новые данные")
                      .arg(number));
}

std::unique_ptr<Snapshot> RowWriter::remove(qint64 number)
{
    // A number that no longer exists is no error here: the result simply has no rows.
    return engine_.select(QStringLiteral("delete from %1 where %2 = ? returning *")
                              .arg(RegisterSchema::quoteIdentifier(RegisterSchema::kTable),
                                   RegisterSchema::quoteIdentifier(RegisterSchema::kNumber)),
                          {Param::fromInteger(number)});
}

/*
 * Builds and runs the statements that add, change and delete one pupil through engine_, comparing
 * old values at the moment of writing instead of holding a lock since they were read. identityOf
 * takes the identifying values from the rows shown; update and remove put them, by way of
 * stillHolds, into the where clause, so that a row which differs by now is not matched. When
 * nothing is matched, further selects find out why. Values travel as ? parameters and must be
 * pushed in the order their marks stand in the SQL.
 */
#include "data/engines/RowWriter.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

#include <algorithm>

namespace {

// NULL and empty text stay two different values: the flag decides, and the text is ignored when it
// is set.
Param valueParam(bool isNull, const QString &text)
{
    return isNull ? Param::null() : Param::fromText(text);
}

// A write's own statement: a connection lost on the way is told as a change
// that may or may not have been stored.
template <typename Write>
auto written(Write &&write)
{
    // Only the statement itself belongs in the callable; row counts are judged outside, so that
    // their errors are not retold as a failed write.
    try {
        return write();
    } catch (const DbError &e) {
        throw failedWrite(e);
    }
}

// The value `who` shows in a column; nullptr when it has none there.
const std::optional<QString> *valueIn(const RowWriter::Identity &who, const QString &column)
{
    // Tells three cases apart: nullptr for a column not in the identity, a pointer to an empty
    // optional for one shown as NULL, otherwise a pointer to its text. The pointer leads into
    // `who` and must not outlive it.
    for (const auto &[name, value] : who)
        if (name == column)
            return &value;
    return nullptr;
}

bool isChanged(const std::vector<RowWriter::Change> &changes, const QString &column)
{
    return std::any_of(changes.begin(), changes.end(), [&](const RowWriter::Change &c) { return c.column == column; });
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
    // With no values the column list would be empty, which is not valid SQL, so the row is made
    // from the columns' defaults.
    const QString sql = values.empty()
        ? QStringLiteral("insert into %1 default values returning %2").arg(table, number)
        : QStringLiteral("insert into %1 (%2) values (%3) returning %4").arg(table, cols, marks, number);
    // Run with select, not execute, because the returning clause hands back the new № as a row.
    const auto result = written([&] { return engine_.select(sql, params); });
    if (result->rowCount() != 1)
        throw DbError(QStringLiteral("База данных не сообщила номер новой записи"));
    return result->text(0, 0).toLongLong();
}

void RowWriter::update(qint64 number, const std::vector<Change> &changes, const Identity &who)
{
    // Without a change the set list would be empty and the statement invalid.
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
    // The marks stand in the order new values, №, old values, identity. Changing one column
    // outside the identity from 5 to 7, with two identity columns, pushes 7, the №, 5 and the two
    // identity values: five marks, five parameters.
    params.push_back(Param::fromInteger(number));
    for (const Change &c : changes) {
        // A changed name or birth date is checked with the pupil's identity
        // below, once.
        if (const std::optional<QString> *shown = valueIn(who, c.column)) {
            Q_ASSERT(shown->has_value() != c.oldNull && (c.oldNull || **shown == c.oldText));
            continue;
        }
        checks += QStringLiteral(" and ") + engine_.nullSafeEquals(RegisterSchema::quoteIdentifier(c.column), QStringLiteral("?"));
        params.push_back(valueParam(c.oldNull, c.oldText));
    }
    checks += stillHolds(who, params);
    const QString sql = QStringLiteral("update %1 set %2 where %3 = ?%4").arg(table, sets, numberCol, checks);
    // No row counted means that the № is gone or that a compared value differs; refuseChange finds
    // out which and always throws.
    if (written([&] { return engine_.execute(sql, params); }) == 1)
        return;
    refuseChange(number, changes, who);
}

void RowWriter::refuseChange(qint64 number, const std::vector<Change> &changes, const Identity &who)
{
    // Who the row holds is told by the columns this desk did not change: a
    // name this desk changed and another desk changed as well is a clash on
    // that column, as for any other.
    Identity untouched;
    // If this desk changed the name and another desk did too, the name is left out and the
    // remaining columns still match, which leads to the "already changed" message instead of
    // "another pupil".
    for (const auto &entry : who)
        if (!isChanged(changes, entry.first))
            untouched.push_back(entry);
    Params params{Param::fromInteger(number)};
    // The № is already in params, since its mark comes first; stillHolds appends the rest.
    const QString holds = stillHolds(untouched, params);
    const QString sql = QStringLiteral("select 1 from %1 where %2 = ?%3")
                            .arg(RegisterSchema::quoteIdentifier(RegisterSchema::kTable),
                                 RegisterSchema::quoteIdentifier(RegisterSchema::kNumber), holds);
    // With no untouched column left, this select looks for the № alone, so finding nothing then
    // means the row is gone.
    if (engine_.select(sql, params)->rowCount() == 0) {
        if (exists(number))
            throw changeForAnotherPupil(number);
        throw DbError(QStringLiteral("Запись № %1 удалена другой программой, изменение не сохранено. "
                                     "Нажмите Esc, чтобы отменить его, и обновите таблицу")
                          .arg(number));
    }
    throw DbError(QStringLiteral("Запись № %1 уже изменена другой программой, изменение не сохранено. "
                                 "Нажмите Esc, чтобы отменить его, и обновите таблицу, чтобы увидеть новые данные")
                      .arg(number));
}

RowWriter::Identity RowWriter::identityOf(const Snapshot &rows, std::size_t row)
{
    Identity who;
    for (const RegisterSchema::Column *c : RegisterSchema::identifyingColumns()) {
        const int col = rows.columnIndex(c->name);
        // A column the view does not show is skipped, and a row past the end gives an empty
        // identity; update then checks only the № and the changed columns, and remove the № alone.
        if (col < 0 || row >= rows.rowCount())
            continue;
        who.emplace_back(c->name, rows.isNull(row, col) ? std::nullopt : std::optional<QString>(rows.text(row, col)));
    }
    return who;
}

QString RowWriter::stillHolds(const Identity &who, Params &params) const
{
    // Compared as the view showed them: as text, whatever another program
    // stored.
    QString checks;
    for (const auto &[column, value] : who) {
        checks += QStringLiteral(" and ") +
                  engine_.nullSafeEquals(engine_.asText(RegisterSchema::quoteIdentifier(column)), QStringLiteral("?"));
        // NULL is pushed as a parameter too, which works because the comparison is null-safe; a
        // plain = would never match it.
        params.push_back(value ? Param::fromText(*value) : Param::null());
    }
    return checks;
}

bool RowWriter::exists(qint64 number)
{
    return engine_
               .select(QStringLiteral("select 1 from %1 where %2 = ?")
                           .arg(RegisterSchema::quoteIdentifier(RegisterSchema::kTable),
                                RegisterSchema::quoteIdentifier(RegisterSchema::kNumber)),
                       {Param::fromInteger(number)})
               ->rowCount() > 0;
}

DbError RowWriter::anotherPupil(qint64 number)
{
    return DbError(QStringLiteral("Под № %1 в реестре теперь другой ученик: реестр изменила другая программа. "
                                  "Ученик не удалён; обновите таблицу и выберите его снова")
                       .arg(number));
}

DbError RowWriter::changeForAnotherPupil(qint64 number)
{
    return DbError(QStringLiteral("Под № %1 в реестре теперь другой ученик: реестр изменила другая программа, "
                                  "изменение не сохранено. Нажмите Esc, чтобы отменить его, и обновите таблицу")
                       .arg(number));
}

std::unique_ptr<Snapshot> RowWriter::remove(qint64 number, const Identity &who)
{
    Params params{Param::fromInteger(number)};
    const QString checks = stillHolds(who, params);
    const QString sql = QStringLiteral("delete from %1 where %2 = ?%3 returning *")
                            .arg(RegisterSchema::quoteIdentifier(RegisterSchema::kTable),
                                 RegisterSchema::quoteIdentifier(RegisterSchema::kNumber), checks);
    auto gone = written([&] { return engine_.select(sql, params); });
    // With an empty identity only the № was compared, so no row means it is gone. That case
    // returns an empty snapshot without an error, as does a № that no longer exists; otherwise the
    // snapshot holds the deleted row.
    if (gone->rowCount() == 0 && !who.empty() && exists(number))
        throw anotherPupil(number);
    return gone;
}

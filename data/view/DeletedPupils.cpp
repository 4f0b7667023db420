/*
 * Keeps deleted pupils as plain values and puts the latest one back by an insert. A row becomes a
 * StoredPupil whose values stand in the order of typedColumns(); the messages and the insert rely
 * on that order. Bringing back first looks the № up in the register, then reserves it, then
 * inserts the row and resets the view.
 */
#include "data/view/DeletedPupils.h"
#include "data/view/Connection.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"
#include "data/view/Sequences.h"
#include "data/rows/Snapshot.h"

namespace {

const QString kNumber = RegisterSchema::kNumber;

QString restoreStatement()
{
    // The № first, then the typed columns: restoreLatest binds its values in this same order. Two
    // typed columns give three names and "?, ?, ?".
    QStringList names{RegisterSchema::statementName(RegisterSchema::numberColumn())}, marks{QStringLiteral("?")};
    for (const RegisterSchema::Column &c : RegisterSchema::typedColumns()) {
        names << RegisterSchema::statementName(c);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("insert into %1 (%2) values (%3)")
        .arg(RegisterSchema::kTable, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

} // namespace

// A column that is missing or NULL still takes its place as an empty optional, so later values
// keep their positions. A row past the end gives none, which is how read() reports an empty
// result.
std::optional<StoredPupil> StoredPupil::fromRow(const Snapshot &rows, std::size_t row)
{
    const int numberCol = rows.columnIndex(kNumber);
    if (numberCol < 0 || row >= rows.rowCount() || rows.isNull(row, numberCol))
        return std::nullopt;
    StoredPupil pupil;
    pupil.number = rows.text(row, numberCol).toLongLong();
    for (const RegisterSchema::Column &c : RegisterSchema::typedColumns()) {
        const int col = rows.columnIndex(c.name);
        if (col < 0 || rows.isNull(row, col))
            pupil.values.emplace_back();
        else
            pupil.values.emplace_back(rows.text(row, col));
    }
    return pupil;
}

QString StoredPupil::described() const
{
    // The surname and first name, as far as there are any.
    const auto typed = RegisterSchema::typedColumns();
    const std::vector<const RegisterSchema::Column *> names = RegisterSchema::nameColumns();
    QStringList name;
    for (std::size_t n = 0; n < 2 && n < names.size(); ++n) {
        // The name columns are pointers into the typed columns, so the distance from the start is
        // the index into values: the third typed column gives 2.
        const auto i = std::size_t(names[n] - typed.data());
        if (i < values.size() && values[i] && !values[i]->isEmpty())
            name << *values[i];
    }
    if (name.isEmpty())
        return QStringLiteral("ученик без фамилии (№ %1)").arg(number);
    return QStringLiteral("%1 (№ %2)").arg(name.join(u' ')).arg(number);
}

QString StoredPupil::valuesText() const
{
    QStringList lines{QStringLiteral("%1: %2").arg(kNumber).arg(number)};
    const auto columns = RegisterSchema::typedColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::optional<QString> &v = i < values.size() ? values[i] : std::nullopt;
        lines << QStringLiteral("%1: %2").arg(columns[i].name, v ? *v : QStringLiteral("(нет значения)"));
    }
    return lines.join(u'\n');
}

std::optional<StoredPupil> DeletedPupils::read(qint64 number)
{
    const auto rows = connection_.engine().select(QStringLiteral("select * from BD where № = ?"),
                                                  {Param::fromInteger(number)});
    return StoredPupil::fromRow(*rows, 0);
}

void DeletedPupils::restoreLatest(RecordView &view)
{
    if (pupils_.empty())
        throw DbError(QStringLiteral("Возвращать некого: с начала работы программы никто не удалён"));
    // A copy, since pop_back destroys the element latest() refers to while the message still needs
    // it.
    const StoredPupil pupil = latest();
    if (const std::optional<StoredPupil> other = read(pupil.number)) {
        // Put aside, so that the next bring-back goes further back; its
        // values go with the message, to be typed again.
        putAside_.push_back(pupil);
        pupils_.pop_back();
        // The two descriptions are filled in by one call, so a "%3" typed in the first name is not
        // taken for a marker.
        throw DbError(QStringLiteral("№ %1 уже занят: %2. Удалённый ученик %3 не возвращён")
                          .arg(pupil.number)
                          .arg(other->described(), pupil.described()),
                      pupil.valuesText());
    }
    connection_.engine().reserveNumber(pupil.number);

    Params values{Param::fromInteger(pupil.number)};
    const auto columns = RegisterSchema::typedColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // A list shorter than the columns binds NULL for the rest, so the count still matches the
        // markers.
        const std::optional<QString> &v = i < pupil.values.size() ? pupil.values[i] : std::nullopt;
        values.push_back(v ? Param::fromText(*v, columns[i].name) : Param::null());
    }
    try {
        Sequences::commandAndReset(view, restoreStatement(), std::move(values));
    } catch (const DbError &) {
        // Back in the register, though the view could not be opened again?
        try {
            // A row found under the № counts as the insert having worked. Were the pupil kept
            // then, the next call would find the № taken and put the pupil aside.
            if (read(pupil.number))
                pupils_.pop_back();
        } catch (const DbError &) {
            // Unknown: kept, and a later try tells.
        }
        throw;
    }
    pupils_.pop_back();
}

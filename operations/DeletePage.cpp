#include "operations/DeletePage.h"
#include "data/DbError.h"
#include "data/DeletedPupils.h"
#include "data/Sequences.h"

#include <optional>

namespace DeletePage {

void deletePupil(RecordView &view, const QString &number, DeletedPupils *deleted)
{
    const Param value = Param::numberFromText(number, QStringLiteral("№"));
    std::optional<StoredPupil> pupil;
    if (deleted) {
        try {
            pupil = deleted->read(numberTextValue(value));
        } catch (const DbError &e) {
            // No number, or the register not at hand: the delete itself
            // says so, as it always did. A server that does not answer is
            // not waited for twice, and a reading the user cancelled ends
            // the delete.
            if (e.kind() == DbError::Kind::NoAnswer || e.kind() == DbError::Kind::Cancelled)
                throw;
        }
    }
    qint64 affected = 0;
    try {
        affected = Sequences::commandAndReset(view, QStringLiteral("delete from BD where № = ?"), {value});
    } catch (const DbError &) {
        // The pupil may be gone all the same, when only showing the
        // register again failed.
        try {
            if (pupil && !deleted->read(pupil->number))
                deleted->remember(std::move(*pupil));
        } catch (const DbError &) {
        }
        throw;
    }
    if (pupil && affected > 0)
        deleted->remember(std::move(*pupil));
}

} // namespace DeletePage

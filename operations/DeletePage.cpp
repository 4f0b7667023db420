#include "operations/DeletePage.h"
#include "data/view/Connection.h"
#include "data/schema/DbError.h"
#include "data/view/DeletedPupils.h"
#include "data/view/RecordView.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/RowWriter.h"
#include "data/view/Sequences.h"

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
    // The pupil the page shows is the one deleted: when the № now belongs
    // to another pupil (the register was made again, or another program
    // renumbered it), nothing is deleted and the user is told.
    QString command = QStringLiteral("delete from BD where № = ?");
    Params values{value};
    RowWriter writer(view.connection()->engine());
    const Snapshot *shown = view.snapshot();
    const int row = view.currentRow();
    const int numberCol = view.columnIndex(RegisterSchema::kNumber);
    const bool guarded = shown && view.state() != RecordView::State::Insert && row >= 0 && numberCol >= 0 &&
                         row < int(shown->rowCount()) && view.text(row, numberCol) == number;
    if (guarded)
        command += writer.stillHolds(RowWriter::identityOf(*shown, std::size_t(row)), values);
    qint64 affected = 0;
    try {
        affected = Sequences::commandAndReset(view, command, std::move(values));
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
    if (guarded && affected == 0 && writer.exists(numberTextValue(value)))
        throw RowWriter::anotherPupil(numberTextValue(value));
}

} // namespace DeletePage

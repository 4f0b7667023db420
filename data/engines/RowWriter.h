#pragma once

#include "data/schema/DbError.h"
#include "data/engines/Engine.h"

#include <optional>
#include <utility>

#include <vector>

// Writes one changed, new or deleted row of table BD for the updatable
// record view, over any engine.
class RowWriter {
public:
    explicit RowWriter(Engine &engine) : engine_(engine) {}

    struct Change {
        QString column;
        bool oldNull = false;
        QString oldText;
        bool newNull = false;
        QString newText;
    };

    // Who a row shows: the values of the columns that tell who a pupil is
    // (RegisterSchema::identifyingColumns), as a view read them; NULL as
    // no value. A column the view did not read is left out.
    using Identity = std::vector<std::pair<QString, std::optional<QString>>>;
    static Identity identityOf(const Snapshot &rows, std::size_t row);

    // Inserts a row with the given columns; returns the number assigned.
    qint64 insert(const std::vector<Change> &values);
    // Writes the changed columns of row `number`, only while the row still
    // holds the pupil `who` the desk was shown and each changed column
    // still holds the value the snapshot read (whatever else others changed
    // in it). Otherwise nothing is written and it throws DbError, telling a
    // row that is gone, a row that holds another pupil now, and a column
    // another desk changed meanwhile apart. `who` has the old values of the
    // changed columns that tell who the pupil is.
    void update(qint64 number, const std::vector<Change> &changes, const Identity &who);
    // " and ..." for a statement about row № ?, true only while the row
    // still holds that pupil; its values are appended to `params`.
    QString stillHolds(const Identity &who, Params &params) const;
    // Whether BD has a row `number`.
    bool exists(qint64 number);

    // Removes row `number` when it still holds the pupil `who` (whatever
    // else others changed in it), and refuses when it now holds another;
    // returns the row as BD held it when it went (no row when there was
    // none).
    std::unique_ptr<Snapshot> remove(qint64 number, const Identity &who);
    // Said when row `number` holds another pupil than the one shown: for a
    // delete, and for a change that was not stored.
    static DbError anotherPupil(qint64 number);
    static DbError changeForAnotherPupil(qint64 number);

private:
    // Why a change of row `number` found no row to write: thrown.
    [[noreturn]] void refuseChange(qint64 number, const std::vector<Change> &changes, const Identity &who);

    Engine &engine_;
};

#pragma once

#include "data/Engine.h"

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

    // Inserts a row with the given columns; returns the number assigned.
    qint64 insert(const std::vector<Change> &values);
    // Writes the changed columns of row `number`, only where the row still
    // holds the values the snapshot read; refuses otherwise.
    void update(qint64 number, const std::vector<Change> &changes);
    // Removes row `number` whatever others changed in it; returns the row
    // as BD held it when it went (no row when there was none).
    std::unique_ptr<Snapshot> remove(qint64 number);

private:
    Engine &engine_;
};

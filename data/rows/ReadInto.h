#pragma once

#include <cstddef>
#include <memory>

class Snapshot;
class SpareRows;

// Whoever shows a snapshot's rows while another thread still reads them
// (the window, which paints the first pupils at once). The snapshot tells
// it, on the reading thread, of each part of its rows that is complete.
class RowsWatcher {
public:
    virtual ~RowsWatcher() = default;
    // A snapshot was made for the reading; its rows follow.
    virtual void started(Snapshot &rows) = 0;
    // Rows up to `rows` are complete: any thread may read them now.
    virtual void published(std::size_t rows) = 0;
    // The snapshot is destroyed before its reading ended (the statement
    // failed): returns once nobody reads it any more.
    virtual void abandoned(Snapshot &rows) = 0;
};

// What a reading of rows fills beside the snapshot it makes, said by
// whoever asks for the rows (the record view) and handed through the
// engine's read to the snapshot the engine makes. Each may be left out.
struct ReadInto {
    // Told of the rows as they come, on the reading thread.
    RowsWatcher *watcher = nullptr;
    // Rows held from before, read into when the new ones have the same
    // columns and nobody watches them: a row read that is the same as one
    // of the earlier rows takes that row's text instead of a copy of its
    // own, so that reading a register again after a few changes takes
    // little more memory than the rows held already. Read into only when
    // they are as read (Snapshot::isAsRead()). They are empty from the
    // moment the new snapshot is made until that one is destroyed before
    // its reading ended (a failure, a cancel), when they get their rows
    // back as they were; once the reading ended, they stay empty
    // (Snapshot::gaveRowsAway()).
    Snapshot *earlier = nullptr;
    // The memory a closed large snapshot of the same reader left, which
    // the new one fills first, and leaves in its turn.
    std::shared_ptr<SpareRows> spare;
};

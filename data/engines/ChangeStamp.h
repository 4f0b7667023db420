#pragma once

#include <QByteArray>
#include <QtGlobal>

// What tells whether table BD may have changed since rows were read: equal
// stamps, no change by this program or any other in between.
struct ChangeStamp {
    qint64 connection = 0; // which connection to the register read it
    qint64 engine = 0;     // the engine's count of changes
    qint64 own = 0;        // this connection's own writes
    QByteArray state;      // what else the engine tells of its state

    bool operator==(const ChangeStamp &) const = default;
};

#pragma once

#include <QStringList>

// What bringing a register over from another file did: how many pupils it
// read and wrote, every value it had to treat specially, and the objects of
// the file it left out.
struct ImportSummary {
    qint64 rowsRead = 0;
    qint64 rowsWritten = 0;
    qint64 alreadyThere = 0; // pupils the register held before, which stay
    // One line for each value changed or left empty, and for each column
    // left out, added or written differently; the pupil's № leads each
    // value's line.
    QStringList special;
    // Tables, saved queries and the like that were not carried over, each
    // named with its kind: "таблица «Классы»".
    QStringList leftOut;

    bool anythingSpecial() const { return !special.isEmpty() || !leftOut.isEmpty(); }

    // The summary as the user reads it, one line each.
    QStringList lines() const;
};

// A name or value as the summary quotes it: «…».
inline QString quoted(const QString &text)
{
    return u'«' + text + u'»';
}

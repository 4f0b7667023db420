#pragma once

#include <QString>

// The C API reading every value of every pupil of an SQLite register on
// `parts` connections at once, each a run of row numbers on a thread of
// its own, as the program reads a large register: the baseline its reading
// in parts is held to. Returns the milliseconds from opening the
// connections until the last run has been read.
double rawReadInParts(const QString &file, unsigned parts);

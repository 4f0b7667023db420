#pragma once

#include <QString>

// Whether an SQLite file is an intact pupil register: it opens read-only
// as a register (table BD laid out as a register's own), PRAGMA
// quick_check finds nothing wrong, and its pupils can be counted. Nothing
// is written into the file.
namespace RegisterCheck {

struct Report {
    QString problem;   // empty for an intact register
    QString details;   // the engine's own words, where there are any
    qint64 pupils = -1;
    bool whole() const { return problem.isEmpty(); }
};

Report file(const QString &path);

} // namespace RegisterCheck

#pragma once

#include "data/access/AccessFile.h"
#include "data/access/ImportSummary.h"

#include <QString>
#include <functional>
#include <memory>

class Engine;

// Brings the pupils of an Access register (table BD of a Jet file) into a
// register of this program. Columns are matched by name; every pupil keeps
// its №, NULL stays NULL and empty text stays empty; what the new register
// cannot hold as it is, is changed as AccessValues says and named in the
// summary. The Access file is only read.
class AccessImport {
public:
    // Rows done so far and the rows there are; returning false stops the
    // import, which then leaves nothing behind.
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    // Asked when every row is in, before the work is kept (the commit, the
    // new register given its name), which takes a good part of the time;
    // false stops the import as Progress does.
    using KeepGoing = std::function<bool()>;

    // Opens the Access file; throws DbError when it cannot be read. What
    // libmdb says about a damaged file never reaches the terminal: it goes
    // into the failure's details (see LibraryNotes).
    explicit AccessImport(const QString &accessPath);

    // Writes every pupil into table BD of the target in one transaction
    // that holds off every other program's changes of BD: on any failure
    // nothing stays written. Pupils the register holds already stay; a
    // pupil whose № is taken there is added under a new number, named in
    // the summary. An engine that does not move its numbering on past
    // explicitly given numbers by itself (SQLite's AUTOINCREMENT does) must
    // do so before the commit.
    ImportSummary into(Engine &target, const Progress &progress = {}, const KeepGoing &keepGoing = {});

    // Builds a new SQLite register in a hidden file beside registerPath (see
    // BuildingFile) and gives it that name only when complete, never
    // replacing a file that took the name meanwhile. Refuses when
    // registerPath exists; on failure, a stop asked for by progress
    // included, no file is left.
    ImportSummary intoNewRegister(const QString &registerPath, const Progress &progress = {},
                                  const KeepGoing &keepGoing = {});

    // The objects of the file that are not brought over, named for the
    // summary: the user's other tables, saved queries, forms and the like.
    static QStringList leftOut(const std::vector<AccessObject> &objects, const QString &imported);

private:
    ImportSummary carry(Engine &target, const Progress &progress, const KeepGoing &keepGoing);

    std::unique_ptr<AccessFile> file_;
};

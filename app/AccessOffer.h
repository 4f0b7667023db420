#pragma once

#include <QString>

namespace Startup {

// When the register "База.mdb" in the working directory is an Access file,
// offers to bring its pupils over into a new register of this program. On
// yes the Access file is kept beside it under a free name (see
// keptAccessName) and a new "База.mdb" is made; on a failure the Access
// file gets its name back, unchanged, and no new register is left. On no,
// or for any other file, nothing happens.
//
// When "База.mdb" is missing and an Access file is kept beside it under one
// of the names keptAccessName chooses (a conversion stopped midway), offers
// to bring its pupils over into a new "База.mdb"; the Access file keeps its
// name whatever the answer.
void offerAccessConversion();

// Brings the pupils of the Access file `file`, wherever it is, over into a
// new "База.mdb" in the working directory, with the progress shown; the
// file itself is only read. A failure is told in the error box and leaves
// no register. True when the register was made.
bool importAccessFile(const QString &file);

// "База (Access).mdb", or "База (Access 2).mdb" and so on when that is
// taken, in the working directory: a name no file has.
QString keptAccessName();

} // namespace Startup

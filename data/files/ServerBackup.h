#pragma once

#include "data/files/OnlineCopy.h"

#include <QString>

class Engine;

// A register on a server written into a new register file, the same kind
// of file as «База.mdb» (№ kept, NULL kept apart from an empty text), which
// the window opens and RegisterRestore brings back. Built under a hidden
// name beside `target`, checked and only then named; never replaces a file
// (throws DbError(whenTaken)). Returns the pupils written.
namespace ServerBackup {

qint64 toFile(Engine &server, const QString &target, const QString &whenTaken, const OnlineCopy::GoOn &goOn = {});

} // namespace ServerBackup

#pragma once

#include <QString>

// The names an Access register is kept under beside the register made from
// it: for "База.mdb", "База (Access).mdb", then "База (Access 2).mdb" and so
// on. Names come back in the form the register's path was given in.
namespace KeptAccess {

// The first of those names no file, folder or link has.
QString freeName(const QString &registerPath);

// The Access file kept under one of those names, the one renamed last when
// there are several (a conversion stopped midway leaves it there with no
// register beside it); empty when there is none.
QString leftBeside(const QString &registerPath);

} // namespace KeptAccess

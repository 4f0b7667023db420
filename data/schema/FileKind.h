#pragma once

#include <QString>

// What a file named as a register is, told without changing it. Only a
// regular file is ever opened to look inside: a FIFO or a device named
// "База.mdb" would block the reader, or be changed by reading.
namespace FileKind {

// Whether the file is a regular file carrying the signature of a
// Microsoft Access (Jet or ACE) database.
bool looksLikeAccess(const QString &path);

} // namespace FileKind

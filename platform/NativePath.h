#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>

// A path as the system takes it: bytes in the locale's encoding on POSIX,
// UTF-16 on Windows. The program's paths are QStrings everywhere else; they
// become the system's own only here, by these functions.
namespace Platform {

// The path as the standard library's filesystem calls take it.
std::filesystem::path nativePath(const QString &path);

// The path as a C library that opens files by a char name (sqlite3, libmdb,
// libxlsxwriter) passes it on to the system.
QByteArray encodedName(const QString &path);
// Such a name made a QString again.
QString decodedName(const QByteArray &name);

} // namespace Platform

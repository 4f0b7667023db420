/*
 * Turns Qt strings into the bytes that POSIX file calls take as names, and back, through QFile's
 * encoding.
 */
#include "platform/NativePath.h"

#include <QFile>

namespace Platform {

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QByteArray encodedName(const QString &path)
{
    return QFile::encodeName(path);
}

QString decodedName(const QByteArray &name)
{
    return QFile::decodeName(name);
}

} // namespace Platform

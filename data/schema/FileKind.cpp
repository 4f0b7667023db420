/*
 * Recognises an Access database by its first 19 bytes: four are ignored, the other 15 must be a
 * known signature.
 */
#include "data/schema/FileKind.h"
#include "platform/Files.h"

namespace FileKind {

bool looksLikeAccess(const QString &path)
{
    const QByteArray head = Platform::Files::headOfRegular(path, 19);
    if (head.size() != 19)
        return false;
    const QByteArray signature = head.mid(4, 15);
    return signature == "Standard Jet DB" || signature == "Standard ACE DB";
}

} // namespace FileKind

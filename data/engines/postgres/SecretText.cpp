#include "data/engines/postgres/SecretText.h"

#include <cstring>

namespace SecretText {

// Through the shared characters themselves: writing through data() would
// first make a private copy and overwrite only that.
void wipe(QString &text)
{
    if (text.data_ptr().isMutable() && !text.isEmpty())
        ::explicit_bzero(const_cast<QChar *>(text.constData()), std::size_t(text.size()) * sizeof(char16_t));
    text.clear();
}

void wipe(QByteArray &bytes)
{
    if (bytes.data_ptr().isMutable() && !bytes.isEmpty())
        ::explicit_bzero(const_cast<char *>(bytes.constData()), std::size_t(bytes.size()));
    bytes.clear();
}

} // namespace SecretText

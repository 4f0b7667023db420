#pragma once

#include <QByteArray>
#include <QString>

// A password, once it is no longer needed, overwritten where it lies
// rather than left in freed memory for a core dump or a swap file to carry.
namespace SecretText {

// Overwrites the characters in place, in every copy that shares them (a
// dialog's field that handed the text over, say), then empties the text.
// Text the program was built with, which no password is, is only emptied.
void wipe(QString &text);
void wipe(QByteArray &bytes);

} // namespace SecretText

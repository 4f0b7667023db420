#pragma once

#include <QString>

// Where the program started from the desktop menu finds its register: the
// folder or the server chosen last, remembered in the user's settings
// (~/.config/pupil-register/pupil-register.conf). A start from a terminal
// never reads or writes them.
namespace RegisterPlace {

// «Реестр учеников» in the user's documents folder.
QString defaultFolder();
// The folder remembered, or the default one.
QString folder();
// Whether a folder is remembered: its register was opened or made there at
// an earlier start, so that a folder without one is no first start's.
bool folderRemembered();
// The libpq address of the server's register remembered; empty when the
// register is a folder's.
QString server();

// The register is the folder's "База.mdb" from now on.
void rememberFolder(const QString &folder);
// The register is on this server from now on.
void rememberServer(const QString &address);

} // namespace RegisterPlace

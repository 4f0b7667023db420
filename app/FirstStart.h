#pragma once

#include <QString>
#include <functional>
#include <memory>

class TForm1;

namespace FirstStart {

// Makes the main window on the register a connection string names (empty:
// "База.mdb" in the working directory).
using WindowFactory = std::function<std::unique_ptr<TForm1>(const QString &database)>;

// The start from the desktop menu. The register is the one chosen last (see
// RegisterPlace): a server's, or "База.mdb" in a folder, by default
// «Реестр учеников» in the documents folder. When the default folder (or
// one just chosen in the dialog) holds no register, the first-start dialog
// offers to create one there, to open another folder, to bring one over
// from Access or to connect to a server; the choice is remembered, so that
// the next start opens the register without asking. A remembered folder
// that is missing, or holds no "База.mdb", is said to be so, and the dialog
// offers to look again, to open another folder or to quit; a new register is
// made in its place only when the user asks for it and confirms it, never
// by the default button. The folder becomes the working directory, and the
// window then starts as Startup::runMainWindow starts it. Returns the exit
// code: 0 also when the dialog is closed without a choice.
int run(const WindowFactory &create);

} // namespace FirstStart

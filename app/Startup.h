#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class TForm1;

namespace Startup {

using WindowFactory = std::function<std::unique_ptr<TForm1>()>;

// When the window opens "База.mdb" in the working directory, removes what
// a run killed while it built a register left there (hidden files nobody
// holds, see BuildingFile) and offers to bring an Access register over
// (offerAccessConversion); then creates the main
// window, shows it at its stored place and runs the message loop. A failure
// that escapes the creation of the window is shown in the "Application
// Error" box and gives exit code 1; closing the window gives 0.
enum class Register { WorkingDirectoryFile, Server };
int runMainWindow(const WindowFactory &create, Register where = Register::WorkingDirectoryFile);

} // namespace Startup

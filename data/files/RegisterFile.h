#pragma once

#include <functional>

namespace RegisterFile {

// Creates the register file (RegisterSchema::kRegisterFile) in the working
// directory, empty or with `demoPupils` made-up pupils, built under a hidden
// name and named only when complete, never replacing a file that has the
// name. `goOn` is asked
// between pupils; false stops the work. Throws DbError on a failure, the
// hidden file removed.
void createInWorkingDirectory(int demoPupils = 0, const std::function<bool()> &goOn = [] { return true; });

} // namespace RegisterFile

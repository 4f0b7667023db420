#pragma once

struct CommandLine;

// --backup FILE: a backup of the register written now into a new FILE,
// never replacing one; from a server, its table BD as a new register file.
// Stopped by a signal or failing, it leaves nothing. Prints what it wrote
// and returns the exit code.
int backupCommand(const CommandLine &cmd);

// --restore FILE: a backup brought back into the register after the
// answer «да» on standard input (or --yes), refused for a file that is not
// an intact register. Prints how many pupils the register held before and
// holds after, and returns the exit code. A signal before the backup is
// written in leaves the register as it was.
int restoreCommand(const CommandLine &cmd);

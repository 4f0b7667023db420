#pragma once

struct CommandLine;

// --import-access FILE: brings the pupils of the Access file over into a
// new "База.mdb" in the working directory, never replacing one, or into the
// register on the server of --database; prints the summary and returns the
// exit code.
int importAccessCommand(const CommandLine &cmd);

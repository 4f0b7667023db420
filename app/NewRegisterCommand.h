#pragma once

struct CommandLine;

// --new-register, with --demo N and --database URI: creates "База.mdb" in
// the working directory, or the register on the server; returns the exit
// code and prints what happened.
int createRegisterCommand(const CommandLine &cmd);

#pragma once

// The program holds what a core dump would carry to disk in clear text: a
// server's password, every pupil's name and address. From its first line
// it neither writes a core file (its limit set to nothing, for good) nor
// lets other processes of the user read its memory or dump it (not
// dumpable, as password managers make themselves). A crash still ends it
// with its signal, only without the dump.
namespace CoreDumps {

void keepOut();

} // namespace CoreDumps

#pragma once

// How the rows' large arrays are allocated: with plain malloc and free,
// the C library told once, before the first of them, that an allocation of
// a megabyte or more comes from the system on its own and goes back to it
// when freed. Left to itself, the GNU C library raises that threshold to
// the size of the largest block freed (32 MB at most) and keeps blocks
// below it in its heap: after ten sorts of a million pupils, whose working
// arrays come and go, the process's peak was 287-339 MB (the same
// threshold set for the C library from the start of the process, 198 MB;
// told as the process starts, 239-254 MB). This file is the program's
// only call of that kind.
namespace LargeMemory {

// Tells the C library, the first time only; cheap after that. Called by
// whatever allocates a large array before it does.
void prepare();

} // namespace LargeMemory

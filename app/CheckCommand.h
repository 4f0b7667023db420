#pragma once

#include <QString>

struct CommandLine;

// --check: whether the register is intact. Prints «Реестр в порядке: N
// учеников.» and returns 0, or says what is wrong and returns 1. With
// --recover FILE, what can still be read of a damaged register is saved
// into a new register FILE (RegisterRecovery), the rows its rules refuse
// listed; the damaged file is left as it is, and the exit code is that
// of the saving.
int checkCommand(const CommandLine &cmd);

// "N учеников" with the noun as Russian counts it: 1 ученик, 2 ученика.
QString pupilsCounted(qint64 n);

#pragma once

struct CommandLine;

// --export FILE: writes the pupils of the register (or of one class, with
// --class) into a new file, as CSV, an Excel workbook or a PDF by its
// extension, ordered by --sort's column first and then by surname, first
// name and patronymic; never replaces a file. Prints how many pupils it
// wrote and returns 0, or says why not and returns 1. Needs a
// QGuiApplication, which the offscreen platform serves without a display.
int exportCommand(const CommandLine &cmd);

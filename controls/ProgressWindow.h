#pragma once

#include "data/schema/LongWork.h"

class QWidget;

// What the user sees while the data layer works long: the busy cursor after
// half a second, and after a second a small window saying what is being
// done and how many rows have been read so far, with «Отмена», which
// cancels the statement (LongWork::requestCancel). While it is open the
// other windows take no input; it closes when the work ends.
namespace ProgressWindow {

// Listens to LongWork from now on.
void install();

// The window while it is open (for a test), or none.
QWidget *current();

// The text the window shows for a state of the work.
QString textFor(const LongWork::Status &status);

} // namespace ProgressWindow

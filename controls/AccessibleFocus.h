#pragma once

#include <functional>

class QAbstractItemView;
class QAccessibleEvent;
class QModelIndex;

// Tells assistive technology which cell of a table has the keyboard focus.
// Qt's table announces its current cell whenever it changes, with the focus
// on the table or not; the grid announces it here instead, and only while
// it has the focus. Events go through here, so that a test can hear them
// on a platform without a screen reader.
namespace AccessibleFocus {

void announceCell(QAbstractItemView *view, const QModelIndex &cell);

// A test hears the announcements instead of the platform.
using Hook = std::function<void(QAccessibleEvent &event)>;
void setHook(Hook hook);

} // namespace AccessibleFocus

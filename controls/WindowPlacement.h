#pragma once

#include <QRect>

// Where a window's frame goes so that all of it can be seen: on the
// available area of its screen (the screen less its panels), moved no
// further than needed, and made smaller only where the area is smaller.
namespace WindowPlacement {

// `frame` unchanged when it lies inside `available`.
QRect fitted(const QRect &frame, const QRect &available);

} // namespace WindowPlacement

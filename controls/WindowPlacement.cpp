/*
 * Shrinks the frame to the available size where needed, then clamps its corner into the area.
 */
#include "controls/WindowPlacement.h"

#include <algorithm>

namespace WindowPlacement {

QRect fitted(const QRect &frame, const QRect &available)
{
    if (available.isEmpty() || available.contains(frame))
        return frame;
    const QSize size = frame.size().boundedTo(available.size());
    // In an area from 0 to 1000, a frame 300 wide at 900 goes to 700. Shrinking comes first, or
    // clamp's upper bound could fall below its lower one.
    const int x = std::clamp(frame.x(), available.x(), available.x() + available.width() - size.width());
    const int y = std::clamp(frame.y(), available.y(), available.y() + available.height() - size.height());
    return {QPoint(x, y), size};
}

} // namespace WindowPlacement

#include "controls/FocusFrameStyle.h"

#include <QStyleOption>

FocusFrameStyle::FocusFrameStyle() = default;

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_TabBarTabLabel || !(option->state & State_HasFocus))
        return;
    QStyleOptionFocusRect frame;
    frame.QStyleOption::operator=(*option);
    frame.state |= State_KeyboardFocusChange;
    frame.rect = subElementRect(SE_TabBarTabText, option, widget).adjusted(-3, -1, 3, 1) & option->rect;
    drawPrimitive(PE_FrameFocusRect, &frame, painter, widget);
}

#include "controls/FocusFrameStyle.h"

#include <QPainter>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

namespace {

// The contrast of two colours as accessibility guidelines measure it, from
// 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The frame's colour: the highlight, darkened until it stands out from the
// tab at 3:1 at least, as a focus indicator must; the text colour where the
// highlight cannot (a dark scheme).
QColor frameColour(const QPalette &palette)
{
    const QColor backgrounds[] = {palette.color(QPalette::Window), palette.color(QPalette::Button)};
    auto standsOut = [&](const QColor &c) {
        return std::all_of(std::begin(backgrounds), std::end(backgrounds),
                           [&](const QColor &bg) { return contrastRatio(c, bg) >= 3.0; });
    };
    QColor colour = palette.color(QPalette::Highlight);
    for (int i = 0; i < 6 && !standsOut(colour); ++i)
        colour = colour.darker(125);
    return standsOut(colour) ? colour : palette.color(QPalette::WindowText);
}

} // namespace

FocusFrameStyle::FocusFrameStyle() = default;

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_TabBarTabLabel || !(option->state & State_HasFocus))
        return;
    // Inside the tab's outline, so that it stands against the tab's face.
    const QRect frame =
        subElementRect(SE_TabBarTabText, option, widget).adjusted(-3, -1, 3, 1) & option->rect.adjusted(2, 2, -2, -2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(frameColour(option->palette), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    painter->restore();
}

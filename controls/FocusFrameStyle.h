#pragma once

#include <QProxyStyle>

// The window's style, with one thing more: the current page tab shows a
// focus frame while the tabs have the keyboard focus, however it came to
// them. Some styles draw it only after the user has pressed Tab, which
// leaves the start-up focus, on the tabs, invisible; and the frame is drawn
// at a contrast of 3:1 at least against the tab, where a style's own faint
// one is barely seen.
class FocusFrameStyle : public QProxyStyle {
    Q_OBJECT
public:
    FocusFrameStyle();
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};

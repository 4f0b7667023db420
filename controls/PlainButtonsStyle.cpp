/*
 * Answers 0 to the style hint for icons in dialog button boxes and passes every other hint to
 * QProxyStyle.
 */
#include "controls/PlainButtonsStyle.h"

PlainButtonsStyle::PlainButtonsStyle() = default;

int PlainButtonsStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                 QStyleHintReturn *returnData) const
{
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

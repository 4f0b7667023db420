#pragma once

#include <QProxyStyle>

// The program's style: buttons show their words without pictures, in Qt's
// own dialogs (file, print, print preview) as in the program's boxes.
class PlainButtonsStyle : public QProxyStyle {
    Q_OBJECT
public:
    PlainButtonsStyle();
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

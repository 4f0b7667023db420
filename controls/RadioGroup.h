#pragma once

#include <QList>
#include <QObject>

class QFocusEvent;
class QRadioButton;
class QWidget;

// The radio buttons of one page as the register's users know them from
// Windows dialogs, where Qt's own rules differ:
// - they are one group, and only the checked option is a tab stop, so Tab
//   passes a page by while none is checked;
// - on a button of the page (not in an edit field) the arrow keys move the
//   focus through the page's controls in tab order, wrapping round, Right
//   and Down forward, Left and Up back;
// - whenever the keyboard focus comes to an unchecked option, however it
//   came, the option checks itself; a mouse press only focuses it, and the
//   release over it checks it.
// `checked` reports each change of an option from unchecked to checked and
// nothing else: not a click on the checked option, nor Space on it, nor the
// focus coming back to it.
class RadioGroup : public QObject {
    Q_OBJECT
public:
    // Takes the page's controls in the window's tab order.
    explicit RadioGroup(QWidget *page);

signals:
    void checked(QRadioButton *option);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void optionToggled(QRadioButton *option, bool on);
    bool moveFocus(QWidget *from, int step);
    static void checkOnKeyboardFocus(QRadioButton *option, const QFocusEvent *event);

    QList<QWidget *> order_;
};

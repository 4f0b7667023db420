/*
 * Collects the page's focusable controls once, in the window's tab order, and moves the focus
 * among them on arrow keys through an event filter set on the page's buttons. Keyboard focus
 * reaching an option checks it; the change comes back through toggled, and there the tab stop is
 * moved and checked emitted. The order is taken at construction, so the controls and their tab
 * order must be in place by then.
 */
#include "controls/RadioGroup.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QRadioButton>

namespace {

QList<QWidget *> controlsInTabOrder(QWidget *page)
{
    QList<QWidget *> order;
    QWidget *const start = page->window();
    // The chain is a ring through the whole window, so the walk ends when it is back at the window
    // itself.
    for (QWidget *w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain())
        if (page->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus)
            order << w;
    return order;
}

int arrowStep(const QKeyEvent *event)
{
    if (event->modifiers() & ~Qt::KeypadModifier)
        return 0;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        return 1;
    case Qt::Key_Left:
    case Qt::Key_Up:
        return -1;
    default:
        return 0;
    }
}

void setTabStop(QRadioButton *option, bool on)
{
    option->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

} // namespace

RadioGroup::RadioGroup(QWidget *page) : QObject(page), order_(controlsInTabOrder(page))
{
    for (QWidget *w : std::as_const(order_)) {
        if (auto *option = qobject_cast<QRadioButton *>(w)) {
            setTabStop(option, option->isChecked());
            connect(option, &QAbstractButton::toggled, this, [this, option](bool on) { optionToggled(option, on); });
        }
        if (qobject_cast<QAbstractButton *>(w))
            w->installEventFilter(this);
    }
}

void RadioGroup::optionToggled(QRadioButton *option, bool on)
{
    setTabStop(option, on);
    if (on)
        emit checked(option);
}

bool RadioGroup::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        return moveFocus(static_cast<QWidget *>(watched), arrowStep(static_cast<QKeyEvent *>(event)));
    case QEvent::FocusIn:
        if (auto *option = qobject_cast<QRadioButton *>(watched))
            checkOnKeyboardFocus(option, static_cast<QFocusEvent *>(event));
        return false;
    default:
        return false;
    }
}

bool RadioGroup::moveFocus(QWidget *from, int step)
{
    const qsizetype n = order_.size();
    const qsizetype at = order_.indexOf(from);
    if (step == 0 || at < 0)
        return false;
    for (qsizetype i = 1; i < n; ++i) {
        // The added n keeps the index from going negative: with n = 4, at = 0 and step = -1 the
        // first try is (-1 % 4 + 4) % 4 = 3, the last control.
        QWidget *next = order_.at(((at + step * i) % n + n) % n);
        if (next->isVisible() && next->isEnabled()) {
            // A Tab reason, not a mouse one, makes checkOnKeyboardFocus() check an option reached
            // by an arrow.
            next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

void RadioGroup::checkOnKeyboardFocus(QRadioButton *option, const QFocusEvent *event)
{
    if (event->reason() != Qt::MouseFocusReason && !option->isChecked())
        option->setChecked(true);
}

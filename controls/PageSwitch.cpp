/*
 * Filters the events of a tab widget and its tab bar to decide where the focus goes when the page
 * changes. A Ctrl+Tab press that reaches the tab widget becomes a step, neighbourPage finds the
 * target, and the switch goes ahead only after the focused control has let go. A mouse press on
 * the tabs is dropped while another control holds the focus.
 */
#include "controls/PageSwitch.h"
#include "controls/FocusFrameStyle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>

namespace {

// The step of Ctrl+Tab (1) or Ctrl+Shift+Tab (-1), 0 for any other key.
int pageStep(const QKeyEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier) || (event->modifiers() & Qt::AltModifier))
        return 0;
    if (event->key() == Qt::Key_Backtab)
        return -1;
    if (event->key() == Qt::Key_Tab)
        return event->modifiers() & Qt::ShiftModifier ? -1 : 1;
    return 0;
}

// The page itself doesn't count, and the policy must hold every bit asked for. Visibility is
// judged relative to the page, not to the screen.
bool takesFocus(const QWidget *w, const QWidget *page, Qt::FocusPolicy policy)
{
    return page->isAncestorOf(w) && (w->focusPolicy() & policy) == policy && w->isVisibleTo(page) && w->isEnabled();
}

// The focus chain is a ring through the whole window, so the walk ends when it is back at the
// start.
QWidget *firstInTabOrder(QWidget *page, Qt::FocusPolicy policy)
{
    QWidget *const start = page->window();
    for (QWidget *w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain())
        if (takesFocus(w, page, policy))
            return w;
    return nullptr;
}

} // namespace

PageSwitch::PageSwitch(QTabWidget *pages)
    : QObject(pages), pages_(pages), tabs_(pages->tabBar()), pagesObject_(pages_), tabsObject_(tabs_)
{
    tabs_->setFocusPolicy(Qt::StrongFocus);
    // The style belongs to the tab widget, which outlives its tab bar.
    auto *style = new FocusFrameStyle;
    style->setParent(pages_);
    tabs_->setStyle(style);
    pages_->installEventFilter(this);
    tabs_->installEventFilter(this);
}

QWidget *PageSwitch::entryControl(QWidget *page)
{
    if (QWidget *w = firstInTabOrder(page, Qt::TabFocus))
        return w;
    return firstInTabOrder(page, Qt::ClickFocus);
}

bool PageSwitch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == pagesObject_) {
        const int step = pageStep(static_cast<QKeyEvent *>(event));
        return step != 0 && switchByKeyboard(step);
    }
    if (event->type() == QEvent::MouseButtonPress && watched == tabsObject_ && event->spontaneous()) {
        // The press has given the tabs the focus unless a control kept it.
        const QWidget *focus = QApplication::focusWidget();
        // True withholds the press from the tab bar, so the page stays.
        return focus && focus != tabs_;
    }
    return false;
}

int PageSwitch::neighbourPage(int step) const
{
    const int n = pages_->count();
    for (int i = 1; i < n; ++i) {
        // C++ remainders keep the sign: from page 0 of 4 with step -1, -1 % 4 is -1, and adding 4
        // gives page 3.
        const int page = ((pages_->currentIndex() + step * i) % n + n) % n;
        if (pages_->isTabEnabled(page))
            return page;
    }
    return -1;
}

bool PageSwitch::switchByKeyboard(int step)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !pages_->currentWidget()->isAncestorOf(focus))
        return false; // from the tabs: the tab widget's own switch, focus stays
    const int page = neighbourPage(step);
    if (page < 0)
        return true;
    // Must come before the page changes: a control may take the focus back as it loses it, and
    // then the key is used up with the page unchanged.
    focus->clearFocus();
    if (QApplication::focusWidget())
        return true;
    pages_->setCurrentIndex(page);
    if (QWidget *entry = entryControl(pages_->currentWidget()))
        entry->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    else
        tabs_->setFocus(Qt::TabFocusReason);
    return true;
}

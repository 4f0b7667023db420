/*
 * Binds two shortcuts to one toggle that picks its target from where the focus is now; with no
 * focus at all it goes to the grid.
 */
#include "controls/PaneSwitch.h"

#include <QApplication>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>

PaneSwitch::PaneSwitch(QWidget *grid, QTabWidget *pages) : QObject(grid), grid_(grid), pages_(pages)
{
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F6), QKeySequence(Qt::SHIFT | Qt::Key_F6)}) {
        // The window is looked up once, here, so the grid must already be inside it.
        auto *shortcut = new QShortcut(keys, grid->window());
        connect(shortcut, &QShortcut::activated, this, &PaneSwitch::switchPane);
    }
}

void PaneSwitch::switchPane()
{
    const QWidget *focus = QApplication::focusWidget();
    const bool inGrid = focus && (focus == grid_ || grid_->isAncestorOf(focus));
    if (inGrid)
        pages_->tabBar()->setFocus(Qt::ShortcutFocusReason);
    else
        grid_->setFocus(Qt::ShortcutFocusReason);
}

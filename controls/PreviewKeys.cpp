#include "controls/PreviewKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QToolBar>
#include <QToolButton>

namespace PreviewKeys {

namespace {

// What takes the focus for a tool bar entry: its button, or the control
// inside a widget the bar holds (the page number beside its label).
QWidget *focusTaker(QWidget *entry)
{
    if (!entry || entry->focusPolicy() != Qt::NoFocus)
        return entry;
    for (QWidget *child : entry->findChildren<QWidget *>())
        if (child->focusPolicy() & Qt::TabFocus)
            return child;
    return nullptr;
}

} // namespace

void attach(QPrintPreviewDialog &dialog)
{
    auto *toolBar = dialog.findChild<QToolBar *>();
    auto *pages = dialog.findChild<QPrintPreviewWidget *>();
    if (!toolBar || !pages)
        return;
    QWidget *previous = pages;
    for (QAction *action : toolBar->actions()) {
        if (action->isSeparator())
            continue;
        // Qt names its own actions in the translation it shows them in.
        if (action->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print"))
            action->setShortcut(QKeySequence::Print);
        QWidget *entry = toolBar->widgetForAction(action);
        if (auto *button = qobject_cast<QToolButton *>(entry))
            button->setFocusPolicy(Qt::TabFocus);
        if (QWidget *taker = focusTaker(entry)) {
            QWidget::setTabOrder(previous, taker);
            previous = taker;
        }
    }
    // On a narrow dialog the last entries move into the bar's extension
    // menu: its button is the way to them.
    if (auto *more = toolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setFocusPolicy(Qt::TabFocus);
        QWidget::setTabOrder(previous, more);
    }
}

} // namespace PreviewKeys

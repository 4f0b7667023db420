/*
 * Finds the accessible child that stands for a table cell and sends a Focus event naming it, to
 * the hook when one is set and otherwise to the platform.
 */
#include "controls/AccessibleFocus.h"

#include <QAbstractItemView>
#include <QAccessible>

namespace AccessibleFocus {

namespace {

Hook &hook()
{
    static Hook h;
    return h;
}

} // namespace

void announceCell(QAbstractItemView *view, const QModelIndex &cell)
{
    // Nobody listens: no interfaces are made for nothing.
    if (!cell.isValid() || (!hook() && !QAccessible::isActive()))
        return;
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
    if (!table || !table->tableInterface())
        return;
    QAccessibleInterface *target = table->tableInterface()->cellAt(cell.row(), cell.column());
    // The event names its child by index, not by row and column; -1 covers a missing cell and one
    // the table does not list.
    const int child = target ? table->indexOfChild(target) : -1;
    if (child < 0)
        return;
    QAccessibleEvent event(view, QAccessible::Focus);
    event.setChild(child);
    if (hook())
        hook()(event);
    else
        QAccessible::updateAccessibility(&event);
}

void setHook(Hook h)
{
    hook() = std::move(h);
}

} // namespace AccessibleFocus

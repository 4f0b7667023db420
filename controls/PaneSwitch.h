#pragma once

#include <QObject>

class QTabWidget;
class QWidget;

// F6 (and Shift+F6) moves the keyboard focus between the window's two
// panes: from the grid, or its cell editor, to the page tabs; from the tabs
// or any control of a page to the grid. A control that refuses to let the
// focus go (a cell holding a refused text) keeps it.
class PaneSwitch : public QObject {
    Q_OBJECT
public:
    PaneSwitch(QWidget *grid, QTabWidget *pages);

private:
    void switchPane();

    QWidget *grid_;
    QTabWidget *pages_;
};

#pragma once

#include "lists/PupilList.h"

#include <QObject>
#include <QString>
#include <vector>

class Connection;
class DBGrid;
class DeletedPupils;
class QMenu;
class QPoint;

// The grid's context menu (the right mouse button on the grid, or the Menu
// key while it has the focus): «Печать…» and «Сохранить как…» hand out
// the list as the grid shows it, «Вернуть удалённого» brings back the
// latest pupil deleted in this run, «Резервные копии…» lists the backups of
// the register file and brings one back. Ctrl+P and Ctrl+S do the same
// wherever the focus is in the window, except in a cell being typed into,
// which keeps them; Ctrl+Z while the grid has the focus. An entry that cannot
// run now is disabled with the reason in its text; its key shows the reason
// in an information box.
class GridMenu : public QObject {
    Q_OBJECT
public:
    // Lists are offered to go into the folder of the connection's register.
    GridMenu(DBGrid *grid, DeletedPupils *deleted, const Connection *connection);

    // Why an entry cannot run now; empty when it can.
    QString listBlocked() const;
    QString restoreBlocked() const;
    QString backupsBlocked() const;

    // What the entries do.
    void print();
    void save();
    void restore();
    void backups();

    // The grid's columns as the user left them: their order and widths.
    static std::vector<PupilLists::ShownColumn> shownColumns(const DBGrid &grid);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void popUp(const QPoint &globalPos);
    void onKey(const QString &blocked, const QString &refusal, void (GridMenu::*action)());
    PupilList list() const;
    QWidget *boxParent() const;
    QString folder() const;

    DBGrid *grid_;
    DeletedPupils *deleted_;
    const Connection *connection_;
};

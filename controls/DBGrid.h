#pragma once

#include "controls/CellEditorHost.h"

#include <QTableView>
#include <vector>

class DataSource;
class IndicatorHeader;
class RecordModel;
class RecordView;

// DBGrid1: the record view as a table of the ten register columns, with a
// title row and an indicator column. The user moves the current row here,
// edits cells in place, starts new rows and deletes rows; a row's change is
// stored when the cursor leaves the row, and by nothing else. Tab and
// Shift+Tab move between cells; Ctrl+Tab and Ctrl+Shift+Tab leave the grid
// for the next and previous control.
class DBGrid : public QTableView, public CellEditorHost {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return source_; }
    RecordModel *recordModel() const override { return model_; }
    RecordView *recordView() const;
    IndicatorHeader *indicator() const { return indicator_; }

    // Whether the grid or its cell editor has the keyboard focus.
    bool hasGridFocus() const override;
    bool isEditing() const { return state() == EditingState; }

    // Called by the cell editor.
    void startRowChange() override;
    void discardRowChange() override;
    // A key the editor passes on: the editor's text goes into the row first,
    // and a text the row refuses keeps the editor open and the key undone
    // (Ctrl+Delete asks first, and keeps the editor when not confirmed).
    void handleKey(QKeyEvent *event) override;
    // Gives the open editor's text to the row and closes the editor; false
    // when the row refused the text (the user is told why), the editor
    // staying open with it and taking the focus back.
    bool giveEditorText() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyboardSearch(const QString &search) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyStoredColumns();
    void followCurrentRow();
    void moveToRow(int row, int column);
    void tabMove(bool forward);
    void leaveGrid(bool forward);
    bool giveEditorTextAt(const QModelIndex &index);
    bool appendRow();
    bool insertRow();
    void deleteRow();
    void focusLeft();
    void keepCurrentRowVisible();
    // Rows still being read are waited for (a failure is shown).
    void waitForEveryRow();
    void closeOpenEditor(bool commit);
    int editableColumnAfter(int visual, bool forward) const;

    DataSource *source_ = nullptr;
    RecordModel *model_ = nullptr;
    IndicatorHeader *indicator_ = nullptr;
    QMetaObject::Connection focusWatch_;
    bool syncing_ = false;
    bool clickOnCurrent_ = false;
};

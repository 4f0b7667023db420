#pragma once

class QKeyEvent;
class RecordModel;

// What the cell editor of a grid asks of the grid it edits in: the editor
// starts and discards the row's change, and hands over the keys and the
// text that the grid acts on. The grid implements it; the editor knows no
// more of the grid than this.
class CellEditorHost {
public:
    // The model whose rows the editor's text goes into.
    virtual RecordModel *recordModel() const = 0;
    // Whether the grid or its cell editor has the keyboard focus.
    virtual bool hasGridFocus() const = 0;
    // The first changing key gives the row its unstored change; Escape on
    // an unchanged editor discards it.
    virtual void startRowChange() = 0;
    virtual void discardRowChange() = 0;
    // A key the editor passes on for the grid to act on.
    virtual void handleKey(QKeyEvent *event) = 0;
    // Gives the open editor's text to the row and closes the editor; false
    // when the row refused the text.
    virtual bool giveEditorText() = 0;

protected:
    ~CellEditorHost() = default;
};

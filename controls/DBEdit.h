#pragma once

#include <QLineEdit>

class CharacterLimit;
class DataSource;
class FieldLink;

// An edit field bound to one field of the current row, typed into as the
// grid is: the first key that changes the text makes the row changed (or
// starts a new row in a view without rows) before it takes effect; the text
// becomes the row's value when the focus leaves the field, and a text the
// row refuses is reported while the focus stays, the text selected; Escape
// brings back the row's value. Nothing can be typed while the view is
// closed, and no more characters than the field's column takes (counted as
// the register counts them: a change that would go beyond is refused whole).
class DBEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit DBEdit(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    QString dataField() const;
    void setDataField(const QString &field);

protected:
    FieldLink *link() const { return link_; }
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void refresh();
    bool startChange();
    bool changesText(const QKeyEvent &event) const;
    bool deletesText(const QKeyEvent &event) const;
    // Whether the field can take `text` in place of the selection, or at the
    // cursor when nothing is selected.
    bool takes(const QString &text) const;
    void revert();
    void giveTextToRow();

    FieldLink *link_;
    CharacterLimit *limit_;
    // Set while the field's own change notifies the data source, so that the
    // notice does not overwrite what is being typed.
    bool ownChange_ = false;
};

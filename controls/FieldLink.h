#pragma once

#include <QObject>
#include <QString>
#include <functional>

class DataSource;
class RecordView;

// Ties one control to one field of the data source's current row: it calls
// back whenever the value the control should show may have changed, and
// lets the control change that field.
class FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(std::function<void()> refresh, QObject *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return source_; }
    void setField(const QString &field);
    QString field() const { return field_; }

    RecordView *view() const;
    bool hasCurrentRow() const;
    // The current row's display text of the field, empty when there is none.
    QString text() const;
    int column() const; // the field's column in the view, or -1

    // Whether the field can be typed into: the view is open and holds the
    // field, and the database does not fill it itself. An open view without
    // rows can: typing starts a new row there.
    bool canModify() const;
    // Characters the field takes as the view reports them; 0 when unknown.
    int maxLength() const;
    // The first changing key: the current row becomes changed, or a new row
    // is started in a view without rows. False when nothing can be typed.
    bool edit();
    // Gives a typed text to the field of the current row; throws DbError
    // when the field cannot take it, the row keeping its earlier value.
    void setText(const QString &text);

private:
    DataSource *source_ = nullptr;
    QString field_;
    std::function<void()> refresh_;
};

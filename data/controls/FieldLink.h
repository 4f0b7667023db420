#pragma once

#include <QObject>
#include <QString>
#include <functional>

class DataSource;
class RecordView;

// Ties one control to one field of the data source's current row: it calls
// back whenever the value the control should show may have changed.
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

private:
    DataSource *source_ = nullptr;
    QString field_;
    std::function<void()> refresh_;
};

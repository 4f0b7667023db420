#pragma once

#include <QLabel>

class DataSource;
class FieldLink;

// A label that shows one field of the current row (DBText1 shows its №).
class DBText : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit DBText(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    QString dataField() const;
    void setDataField(const QString &field);

private:
    FieldLink *link_;
};

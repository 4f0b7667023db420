#pragma once

#include <QLineEdit>

class DataSource;
class FieldLink;

// An edit field bound to one field of the current row.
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

private:
    void refresh();
    FieldLink *link_;
};

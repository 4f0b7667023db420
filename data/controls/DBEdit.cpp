/*
 * A line edit that shows its field through a FieldLink, which calls refresh() back; without a
 * current row it is read-only.
 */
#include "DBEdit.h"
#include "FieldLink.h"

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent), link_(new FieldLink([this] { refresh(); }, this)) {}

void DBEdit::setDataSource(DataSource *source)
{
    link_->setDataSource(source);
}

QString DBEdit::dataField() const
{
    return link_->field();
}

void DBEdit::setDataField(const QString &field)
{
    link_->setField(field);
}

void DBEdit::refresh()
{
    setText(link_->text());
    setReadOnly(!link_->hasCurrentRow());
}

/*
 * Hands the label's data source and field name to a FieldLink, whose callback copies the field's
 * text into the label.
 */
#include "controls/DBText.h"
#include "controls/FieldLink.h"

DBText::DBText(QWidget *parent) : QLabel(parent), link_(new FieldLink([this] { setText(link_->text()); }, this)) {}

void DBText::setDataSource(DataSource *source)
{
    link_->setDataSource(source);
}

QString DBText::dataField() const
{
    return link_->field();
}

void DBText::setDataField(const QString &field)
{
    link_->setField(field);
}

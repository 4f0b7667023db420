/*
 * Keeps a control in step with one field of the current row. The data source's signals, a new
 * source and a new field all end in refresh_(), after which the control can read text() afresh.
 * View, row and column are looked up at each call rather than stored. On the way back, setText()
 * does not call edit() itself.
 */
#include "controls/FieldLink.h"
#include "data/view/DataSource.h"
#include "data/schema/DbError.h"
#include "data/view/RecordView.h"

FieldLink::FieldLink(std::function<void()> refresh, QObject *parent) : QObject(parent), refresh_(std::move(refresh)) {}

void FieldLink::setDataSource(DataSource *source)
{
    // Without this, a replaced source would still trigger refreshes, and setting the same source
    // twice would refresh twice per signal.
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &DataSource::reset, this, [this] { refresh_(); });
        connect(source_, &DataSource::currentRowChanged, this, [this] { refresh_(); });
        connect(source_, &DataSource::stateChanged, this, [this] { refresh_(); });
        // A change in another row cannot alter the text shown, so it is ignored.
        connect(source_, &DataSource::rowChanged, this, [this](int row) {
            if (view() && row == view()->currentRow())
                refresh_();
        });
    }
    refresh_();
}

void FieldLink::setField(const QString &field)
{
    field_ = field;
    refresh_();
}

RecordView *FieldLink::view() const
{
    return source_ ? source_->dataSet() : nullptr;
}

bool FieldLink::hasCurrentRow() const
{
    return view() && view()->isActive() && view()->currentRow() >= 0;
}

int FieldLink::column() const
{
    return view() ? view()->columnIndex(field_) : -1;
}

QString FieldLink::text() const
{
    if (!hasCurrentRow())
        return {};
    return view()->currentText(field_);
}

bool FieldLink::canModify() const
{
    // A column of 0 or more also proves that there is a view, since column() gives -1 without one.
    const int col = column();
    return col >= 0 && view()->isActive() && !view()->columns()[std::size_t(col)].readOnly;
}

int FieldLink::maxLength() const
{
    const int col = column();
    return col >= 0 ? view()->columns()[std::size_t(col)].maxLength : 0;
}

bool FieldLink::edit()
{
    return canModify() && view()->edit();
}

void FieldLink::setText(const QString &text)
{
    if (!view() || column() < 0)
        throw DbError(QStringLiteral("Поле «%1» не найдено в таблице").arg(field_));
    view()->setFieldText(column(), text);
}

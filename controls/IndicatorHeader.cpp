/*
 * Draws a row header whose single mark follows a record view's current row. Each paint asks the
 * stored function for the view afresh, lets QHeaderView draw its sections, then lays the mark over
 * them; markOf turns the view's state into a mark and paintMark draws it. Nothing is cached here,
 * so a change of row or state shows only once the header is repainted.
 */
#include "controls/IndicatorHeader.h"
#include "data/view/RecordView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

IndicatorHeader::IndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
    setFixedWidth(12);
}

// No view, an inactive one or another row gives None. Insert is tested before isModified, so a new
// row with typed values keeps the insertion mark.
IndicatorHeader::Mark IndicatorHeader::markOf(int row) const
{
    RecordView *v = view_ ? view_() : nullptr;
    if (!v || !v->isActive() || row != v->currentRow())
        return Mark::None;
    switch (v->state()) {
    case RecordView::State::Insert:
        return Mark::Inserting;
    case RecordView::State::Edit:
        return Mark::Editing;
    default:
        return v->isModified() ? Mark::Editing : Mark::Arrow;
    }
}

void IndicatorHeader::paintEvent(QPaintEvent *event)
{
    QHeaderView::paintEvent(event);
    RecordView *v = view_ ? view_() : nullptr;
    const int row = v ? v->currentRow() : -1;
    // Row -1 stands for no view; a row at or past count() has no section to measure.
    if (row < 0 || row >= count())
        return;
    const int y = sectionViewportPosition(row);
    const QRect rect(0, y, viewport()->width(), sectionSize(row));
    if (!rect.intersects(event->rect()))
        return;
    QPainter p(viewport());
    paintMark(&p, rect, markOf(row));
}

void IndicatorHeader::paintMark(QPainter *painter, const QRect &rect, Mark mark) const
{
    if (mark == Mark::None)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QColor ink = palette().color(QPalette::WindowText);
    const QPointF c = QRectF(rect).center();
    switch (mark) {
    case Mark::Arrow: {
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = QRect(0, 0, 9, 9);
        arrow.rect.moveCenter(rect.center());
        arrow.palette.setColor(QPalette::ButtonText, ink);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, painter, this);
        break;
    }
    case Mark::Editing: {
        // An I-beam, the caret of typing.
        painter->setPen(QPen(ink, 1.2));
        painter->drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
        painter->drawLine(QPointF(c.x() - 2, c.y() - 4), QPointF(c.x() + 2, c.y() - 4));
        painter->drawLine(QPointF(c.x() - 2, c.y() + 4), QPointF(c.x() + 2, c.y() + 4));
        break;
    }
    case Mark::Inserting: {
        painter->setPen(QPen(ink, 1.2));
        // setAngle turns the 4-unit line about c and pointAt(-1) extends it as far the other way:
        // strokes at 90, 150 and 210 degrees make a six-pointed star.
        for (int i = 0; i < 3; ++i) {
            QLineF l(c, QPointF(c.x(), c.y() - 4));
            l.setAngle(90 + i * 60);
            QLineF both(l.pointAt(-1), l.p2());
            painter->drawLine(both);
        }
        break;
    }
    case Mark::None:
        break;
    }
    painter->restore();
}

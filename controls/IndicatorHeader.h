#pragma once

#include <QHeaderView>
#include <functional>

class RecordView;

// The narrow column at the grid's left: it marks the current row only, with
// an arrow, an editing mark while typed values wait to be stored, or an
// insertion mark for a new row.
class IndicatorHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit IndicatorHeader(QWidget *parent = nullptr);
    void setRecordView(std::function<RecordView *()> view) { view_ = std::move(view); }

    enum class Mark { None, Arrow, Editing, Inserting };
    Mark markOf(int row) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintMark(QPainter *painter, const QRect &rect, Mark mark) const;

    std::function<RecordView *()> view_;
};

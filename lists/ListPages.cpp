#include "lists/ListPages.h"
#include "data/DbError.h"
#include "lists/PupilList.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <numeric>

namespace ListPages {

namespace {

// Everything is measured in points: the painter is scaled to them, and the
// fonts are sized in the painter's units, so the layout is the same on
// every device.
constexpr qreal kMarginMm = 15;
constexpr qreal kPadX = 2.5; // inside a cell, left and right
constexpr qreal kPadY = 1.5; // inside a cell, above and below
constexpr qreal kGap = 6;    // below the title, above the foot
constexpr qreal kPixelsToPoints = 72.0 / 96.0;
const QColor kRule(128, 128, 128);
const QColor kHeadingFill(225, 225, 225);
const QColor kStripe(244, 244, 244);

QFont fontOf(int points, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(points);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

struct Fonts {
    QFont title = fontOf(13, true);
    QFont heading = fontOf(9, true);
    QFont body = fontOf(9, false);
    QFont foot = fontOf(8, false);
};

// A text laid out in lines of at most `width`, broken between words where
// it can and inside a word where it must.
class Wrapped {
public:
    Wrapped(QString text, const QFont &font, qreal width, Qt::Alignment align)
        : layout_(text.remove(u'\r').replace(u'\n', QChar::LineSeparator), font)
    {
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(std::max<qreal>(width, 1));
            line.setPosition({0, height_});
            height_ += line.height();
        }
        layout_.endLayout();
        height_ = std::max(height_, QFontMetricsF(font).height());
    }
    qreal height() const { return height_; }
    void draw(QPainter &p, QPointF at) const { layout_.draw(&p, at); }

private:
    QTextLayout layout_;
    qreal height_ = 0;
};

// The height of a text in a column: one line when it fits, which most do,
// without laying it out.
qreal heightOf(const QString &text, const QFont &font, qreal width)
{
    const QFontMetricsF m(font);
    if (!text.contains(u'\n') && m.horizontalAdvance(text) <= width)
        return m.height();
    return Wrapped(text, font, width, Qt::AlignLeft).height();
}

qreal longestWord(const QString &text, const QFont &font)
{
    const QFontMetricsF m(font);
    qreal widest = 0;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, m.horizontalAdvance(word));
    return widest;
}

// Each column's width as the grid gives it, the least it may take (its
// title's longest word, and for the number its longest value), and what its
// longest value takes on one line.
struct Widths {
    std::vector<qreal> natural, least, content;
};

Widths widthsOf(const PupilList &list, const Fonts &fonts)
{
    Widths w;
    const QFontMetricsF body(fonts.body);
    for (int c = 0; c < list.columnCount(); ++c) {
        const PupilList::Column &column = list.columns()[std::size_t(c)];
        qreal least = longestWord(column.title, fonts.heading);
        qreal content = 0;
        for (int r = 0; r < list.rowCount(); ++r)
            content = std::max(content, body.horizontalAdvance(list.text(r, c)));
        least = std::max(least, column.isNumber ? content : body.horizontalAdvance(QStringLiteral("0000")));
        least += 2 * kPadX;
        w.least.push_back(least);
        w.natural.push_back(std::max(least, column.width * kPixelsToPoints));
        w.content.push_back(std::max(least, content + 2 * kPadX));
    }
    return w;
}

qreal sum(const std::vector<qreal> &v)
{
    return std::accumulate(v.begin(), v.end(), qreal(0));
}

// The columns spread across the page in proportion to their widths on the
// grid: wider when there is room, narrower down to their least when there
// is not. Then a column whose values need less gives its room over to those
// whose values would have to wrap, as far as it goes.
std::vector<qreal> fitted(const Widths &w, qreal page)
{
    const qreal natural = sum(w.natural), least = sum(w.least);
    const std::size_t n = w.natural.size();
    std::vector<qreal> out(n);
    for (std::size_t c = 0; c < n; ++c) {
        if (natural <= page || natural <= least)
            out[c] = w.natural[c] * page / natural;
        else if (least >= page)
            out[c] = w.least[c] * page / least;
        else
            out[c] = w.least[c] + (w.natural[c] - w.least[c]) * (page - least) / (natural - least);
    }
    qreal spare = 0, wanted = 0;
    for (std::size_t c = 0; c < n; ++c) {
        spare += std::max<qreal>(0, out[c] - std::max(w.content[c], w.least[c]));
        wanted += std::max<qreal>(0, w.content[c] - out[c]);
    }
    const qreal moved = std::min(spare, wanted);
    if (moved <= 0)
        return out;
    for (std::size_t c = 0; c < n; ++c) {
        const qreal give = std::max<qreal>(0, out[c] - std::max(w.content[c], w.least[c]));
        const qreal take = std::max<qreal>(0, w.content[c] - out[c]);
        out[c] += take * moved / wanted - give * moved / spare;
    }
    return out;
}

QRectF paintRectOf(const QPageLayout &layout)
{
    return layout.paintRect(QPageLayout::Point);
}

QString dateOf(const PupilList &list)
{
    return list.date().toString(QStringLiteral("dd.MM.yyyy"));
}

QString totalOf(const PupilList &list)
{
    return list.rowCount() ? QStringLiteral("Всего учеников: %1").arg(list.rowCount())
                           : QStringLiteral("Учеников нет");
}

class Painter {
public:
    Painter(const PupilList &list, qreal width, qreal height) : list_(list), width_(width), height_(height)
    {
        widths_ = fitted(widthsOf(list, fonts_), width);
        left_.push_back(0);
        for (qreal w : widths_)
            left_.push_back(left_.back() + w);
        dateWidth_ = QFontMetricsF(fonts_.title).horizontalAdvance(dateOf(list)) + 2 * kGap;
        titleHeight_ = Wrapped(list.title(), fonts_.title, width - dateWidth_, Qt::AlignLeft).height() + kGap;
        for (int c = 0; c < list.columnCount(); ++c)
            headingHeight_ = std::max(headingHeight_, heightOf(list.columns()[std::size_t(c)].title, fonts_.heading,
                                                               cellWidth(c)));
        headingHeight_ += 2 * kPadY;
        footHeight_ = QFontMetricsF(fonts_.foot).height() + kGap;
        totalHeight_ = QFontMetricsF(fonts_.body).height() + kGap;
        paginate();
    }

    int pageCount() const { return int(pages_.size()); }

    void paintPage(QPainter &p, int page) const
    {
        p.setPen(Qt::black);
        Wrapped(list_.title(), fonts_.title, width_ - dateWidth_, Qt::AlignLeft).draw(p, {0, 0});
        p.setFont(fonts_.title);
        p.drawText(QRectF(width_ - dateWidth_, 0, dateWidth_, titleHeight_), Qt::AlignRight | Qt::AlignTop,
                   dateOf(list_));

        qreal y = titleHeight_;
        p.fillRect(QRectF(0, y, width_, headingHeight_), kHeadingFill);
        for (int c = 0; c < list_.columnCount(); ++c)
            drawCell(p, list_.columns()[std::size_t(c)].title, fonts_.heading, c, y, Qt::AlignLeft);
        rule(p, y, y + headingHeight_);
        y += headingHeight_;

        const auto [first, end] = pages_[std::size_t(page)];
        for (int r = first; r < end; ++r) {
            const qreal h = rowHeight(r);
            if (r % 2)
                p.fillRect(QRectF(0, y, width_, h), kStripe);
            for (int c = 0; c < list_.columnCount(); ++c)
                drawCell(p, list_.text(r, c), fonts_.body, c, y,
                         list_.columns()[std::size_t(c)].isNumber ? Qt::AlignRight : Qt::AlignLeft);
            rule(p, y, y + h);
            y += h;
        }
        if (page + 1 == pageCount()) {
            p.setFont(fonts_.body);
            p.drawText(QRectF(0, y + kGap / 2, width_, totalHeight_), Qt::AlignLeft | Qt::AlignTop, totalOf(list_));
        }
        p.setFont(fonts_.foot);
        p.drawText(QRectF(0, height_ - footHeight_ + kGap, width_, footHeight_ - kGap), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("Стр. %1 из %2").arg(page + 1).arg(pageCount()));
    }

private:
    qreal cellWidth(int c) const { return widths_[std::size_t(c)] - 2 * kPadX; }

    qreal rowHeight(int r) const
    {
        qreal h = 0;
        for (int c = 0; c < list_.columnCount(); ++c)
            h = std::max(h, heightOf(list_.text(r, c), fonts_.body, cellWidth(c)));
        return std::max(h, QFontMetricsF(fonts_.body).height()) + 2 * kPadY;
    }

    void drawCell(QPainter &p, const QString &text, const QFont &font, int c, qreal y, Qt::Alignment align) const
    {
        if (!text.isEmpty())
            Wrapped(text, font, cellWidth(c), align).draw(p, {left_[std::size_t(c)] + kPadX, y + kPadY});
    }

    // The lines of one row: above and below it, and between its columns.
    void rule(QPainter &p, qreal top, qreal bottom) const
    {
        p.save();
        p.setPen(QPen(kRule, 0.5));
        p.drawLine(QPointF(0, top), QPointF(width_, top));
        p.drawLine(QPointF(0, bottom), QPointF(width_, bottom));
        for (qreal x : left_)
            p.drawLine(QPointF(x, top), QPointF(x, bottom));
        p.restore();
    }

    // The rows each page holds below its title and column titles; the last
    // page keeps room for the number of pupils. A row taller than a whole
    // page stands alone on its page.
    void paginate()
    {
        const qreal room = height_ - titleHeight_ - headingHeight_ - footHeight_;
        int first = 0;
        qreal used = 0;
        for (int r = 0; r < list_.rowCount(); ++r) {
            const qreal h = rowHeight(r);
            if (r > first && used + h > room) {
                pages_.push_back({first, r});
                first = r;
                used = 0;
            }
            used += h;
        }
        const int end = list_.rowCount();
        if (used + totalHeight_ > room && end > first) {
            // No room left for the total: the last row moves on with it,
            // unless it stands alone on its page.
            const int split = end - first > 1 ? end - 1 : end;
            pages_.push_back({first, split});
            pages_.push_back({split, end});
            return;
        }
        pages_.push_back({first, end});
    }

    const PupilList &list_;
    const Fonts fonts_;
    const qreal width_, height_;
    std::vector<qreal> widths_, left_;
    qreal dateWidth_ = 0, titleHeight_ = 0, headingHeight_ = 0, footHeight_ = 0, totalHeight_ = 0;
    std::vector<std::pair<int, int>> pages_;
};

QPageLayout a4(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation,
                       QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
}

} // namespace

QPageLayout::Orientation orientationFor(const PupilList &list)
{
    const Fonts fonts;
    const qreal across = paintRectOf(a4(QPageLayout::Portrait)).width();
    return sum(widthsOf(list, fonts).natural) <= across ? QPageLayout::Portrait : QPageLayout::Landscape;
}

QPageLayout pageLayoutFor(const PupilList &list)
{
    return a4(orientationFor(list));
}

int paint(const PupilList &list, QPagedPaintDevice &device)
{
    const QRectF area = paintRectOf(device.pageLayout());
    const Painter pages(list, area.width(), area.height());
    QPainter p;
    if (!p.begin(&device))
        throw DbError(QStringLiteral("Не удалось начать печать списка"));
    p.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
    for (int page = 0; page < pages.pageCount(); ++page) {
        if (page > 0 && !device.newPage())
            throw DbError(QStringLiteral("Не удалось начать новую страницу списка"));
        pages.paintPage(p, page);
    }
    if (!p.end())
        throw DbError(QStringLiteral("Не удалось закончить печать списка"));
    return pages.pageCount();
}

void writePdf(const PupilList &list, QIODevice &out)
{
    QPdfWriter pdf(&out);
    pdf.setResolution(600);
    pdf.setTitle(list.title());
    pdf.setCreator(QStringLiteral("pupil-register"));
    pdf.setPageLayout(pageLayoutFor(list));
    paint(list, pdf);
}

} // namespace ListPages

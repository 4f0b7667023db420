#include "lists/ListPages.h"
#include "data/schema/DbError.h"
#include "lists/PupilList.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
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
constexpr qreal kMostSmaller = 1.5;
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

// What a cell shows: «№ 94» held together as one word.
QString shown(QString text)
{
    return text.replace(QStringLiteral("№ "), QStringLiteral("№\u00A0"));
}

// A text laid out in lines of at most `width`, broken between words where
// it can and inside a word only where the word alone is wider.
class Wrapped {
public:
    Wrapped(const QString &text, const QFont &font, qreal width, Qt::Alignment align)
        : layout_(shown(text).remove(u'\r').replace(u'\n', QChar::LineSeparator), font)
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
    if (!text.contains(u'\n') && m.horizontalAdvance(shown(text)) <= width)
        return m.height();
    return Wrapped(text, font, width, Qt::AlignLeft).height();
}

// A value this short is never split across lines, and a word this long may
// be, where its column is narrower.
constexpr qsizetype kShortValue = 20;
constexpr qsizetype kLongWord = 20;
// Most values: the part of a column's values that fit on one line at the
// width it is given when the page has room.
constexpr double kMost = 0.9;

// Each column's widths: the grid's (`natural`), the least it may take
// without breaking a word inside (`words`: its title's longest word, the
// longest word of its values but for overlong ones), the least it may take
// without splitting a short value (`whole`), and what most of its values
// take on one line (`most`). The number is never split.
struct Widths {
    std::vector<qreal> natural, words, whole, most;
};

Widths widthsOf(const PupilList &list, const Fonts &fonts)
{
    Widths w;
    const QFontMetricsF body(fonts.body), heading(fonts.heading);
    std::vector<qreal> lengths;
    for (int c = 0; c < list.columnCount(); ++c) {
        const PupilList::Column &column = list.columns()[std::size_t(c)];
        qreal words = 0, whole = 0;
        for (const QString &word : column.title.split(u' ', Qt::SkipEmptyParts))
            words = std::max(words, heading.horizontalAdvance(word));
        lengths.clear();
        for (int r = 0; r < list.rowCount(); ++r) {
            const QString text = shown(list.text(r, c));
            if (text.isEmpty())
                continue;
            const qreal length = body.horizontalAdvance(text);
            lengths.push_back(length);
            if (column.isNumber || text.size() <= kShortValue) {
                whole = std::max(whole, length);
                if (!text.contains(u' ')) {
                    words = std::max(words, length);
                    continue;
                }
            }
            // A line may also end after a hyphen.
            static const QRegularExpression breaks(QStringLiteral("\\s+|(?<=-)"));
            for (const QString &word : text.split(breaks, Qt::SkipEmptyParts))
                if (word.size() <= kLongWord)
                    words = std::max(words, body.horizontalAdvance(word));
        }
        qreal most = 0;
        if (!lengths.empty()) {
            const auto at = lengths.begin() + std::ptrdiff_t(std::ceil(kMost * double(lengths.size())) - 1);
            std::nth_element(lengths.begin(), at, lengths.end());
            most = *at;
        }
        words = std::max(words, body.horizontalAdvance(QStringLiteral("0000"))) + 2 * kPadX;
        whole = std::max(words, whole + 2 * kPadX);
        w.words.push_back(words);
        w.whole.push_back(whole);
        w.most.push_back(std::max(whole, most + 2 * kPadX));
        w.natural.push_back(std::max(whole, column.width * kPixelsToPoints));
    }
    return w;
}

qreal sum(const std::vector<qreal> &v)
{
    return std::accumulate(v.begin(), v.end(), qreal(0));
}

// `from` widened towards `to` by `room` in all, each column in proportion
// to what it lacks.
std::vector<qreal> towards(const std::vector<qreal> &from, const std::vector<qreal> &to, qreal room)
{
    const qreal lacking = sum(to) - sum(from);
    std::vector<qreal> out = from;
    for (std::size_t c = 0; c < out.size(); ++c)
        out[c] += lacking > 0 ? (to[c] - from[c]) * std::min<qreal>(1, room / lacking) : 0;
    return out;
}

// The columns across the page. Each first gets what keeps its words whole,
// then what keeps its short values whole, then what most of its values need
// on one line, as far as the page goes; a longer value wraps inside its
// column. Room left over goes to the columns in proportion to their widths
// on the grid. On a page too narrow even for the words, the columns share it
// in proportion to their longest words.
std::vector<qreal> fitted(const Widths &w, qreal page)
{
    const std::size_t n = w.words.size();
    if (n == 0)
        return {};
    const qreal words = sum(w.words);
    if (words >= page) {
        std::vector<qreal> out(n);
        for (std::size_t c = 0; c < n; ++c)
            out[c] = w.words[c] * page / words;
        return out;
    }
    std::vector<qreal> out = towards(w.words, w.whole, page - words);
    out = towards(out, w.most, page - sum(out));
    const qreal spare = page - sum(out), natural = sum(w.natural);
    if (spare > 0 && natural > 0)
        for (std::size_t c = 0; c < n; ++c)
            out[c] += spare * w.natural[c] / natural;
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
    // A page too narrow for the words of the columns (every column on a
    // page turned upright) gets the whole list in smaller type, down to
    // two thirds of its size, before any word is broken.
    const qreal smaller = std::clamp(sum(widthsOf(list, Fonts()).words) / area.width(), qreal(1), kMostSmaller);
    const Painter pages(list, area.width() * smaller, area.height() * smaller);
    QPainter p;
    if (!p.begin(&device))
        throw DbError(QStringLiteral("Не удалось начать печать списка"));
    p.scale(device.logicalDpiX() / 72.0 / smaller, device.logicalDpiY() / 72.0 / smaller);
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

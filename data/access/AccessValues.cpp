#include "data/access/AccessValues.h"
#include "data/access/ImportSummary.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <cmath>

namespace AccessValues {

namespace {

// Whether the day exists, in a year the four digits can hold.
bool realDay(int day, int month, int year)
{
    return QDate(year, month, day).isValid() && year >= 1 && year <= 9999;
}

// A day as the register writes it, ДД.ММ.ГГГГ; a null string for a day that
// is not real.
QString written(int day, int month, int year)
{
    if (!realDay(day, month, year))
        return {};
    return QDate(year, month, day).toString(QStringLiteral("dd.MM.yyyy"));
}

// The value's own text, for a column that takes text: nothing of a number,
// a yes/no or a date is lost by writing it out.
QString asText(const AccessCell &cell)
{
    switch (cell.kind) {
    case AccessCell::Kind::Integer:
        return QString::number(cell.integer);
    case AccessCell::Kind::Boolean:
        return cell.integer ? QStringLiteral("Да") : QStringLiteral("Нет");
    case AccessCell::Kind::DateTime: {
        const DayAndTime d = fromDays(cell.days);
        if (d.date.isNull())
            return QString::number(cell.days, 'g', QLocale::FloatingPointShortest);
        return d.time.isEmpty() ? d.date : d.date + u' ' + d.time;
    }
    default:
        return cell.text;
    }
}

CarriedValue emptied(const QString &why)
{
    return {true, {}, why + QStringLiteral("; поле оставлено пустым")};
}

CarriedValue birthDate(const AccessCell &cell)
{
    if (cell.kind == AccessCell::Kind::DateTime) {
        const DayAndTime d = fromDays(cell.days);
        if (d.date.isNull())
            return emptied(QStringLiteral("%1 — не дата от 1 до 9999 года").arg(quoted(asText(cell))));
        if (!d.time.isEmpty())
            return {false, d.date, QStringLiteral("%1 записано как %2").arg(quoted(d.date + u' ' + d.time), quoted(d.date))};
        return {false, d.date, {}};
    }
    const QString original = asText(cell);
    if (cell.kind == AccessCell::Kind::Text && original.isEmpty())
        return {false, original, {}};
    const QString date = dateFromText(original);
    if (date.isNull())
        return emptied(QStringLiteral("%1 — не дата").arg(quoted(original)));
    if (date != original)
        return {false, date, QStringLiteral("%1 записано как %2").arg(quoted(original), quoted(date))};
    return {false, date, {}};
}

CarriedValue text(const AccessCell &cell, const RegisterSchema::Column &column)
{
    const QString original = asText(cell);
    // No more UTF-16 units than the limit: no more characters either.
    if (original.size() <= column.maxLength)
        return {false, original, {}};
    const QList<uint> chars = original.toUcs4();
    if (chars.size() <= column.maxLength)
        return {false, original, {}};
    const QString kept = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), column.maxLength);
    return {false, kept,
            QStringLiteral("%1 длиннее %2 символов; записаны первые %2: %3")
                .arg(quoted(original))
                .arg(column.maxLength)
                .arg(quoted(kept))};
}

} // namespace

CarriedValue forColumn(const AccessCell &cell, const RegisterSchema::Column &column)
{
    if (cell.kind == AccessCell::Kind::Null)
        return {};
    if (cell.kind == AccessCell::Kind::Unsupported)
        return emptied(QStringLiteral("значение без текстового вида (двоичные данные)"));
    return column.isDate ? birthDate(cell) : text(cell, column);
}

QString dateFromText(const QString &text)
{
    // Most dates come as the register writes them: read without the
    // patterns below.
    if (text.size() == 10 && text[2] == u'.' && text[5] == u'.') {
        const auto digit = [&](int i) { return text[i] >= u'0' && text[i] <= u'9' ? text[i].unicode() - u'0' : -1; };
        int d[8];
        int k = 0;
        for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
            d[k++] = digit(i);
        if (std::all_of(d, d + 8, [](int v) { return v >= 0; })) {
            return realDay(d[0] * 10 + d[1], d[2] * 10 + d[3], d[4] * 1000 + d[5] * 100 + d[6] * 10 + d[7]) ? text
                                                                                                     : QString();
        }
    }
    static const QRegularExpression dayFirst(
        QStringLiteral(R"(^(\d{1,2})([./-])(\d{1,2})\2(\d{4})(?:\s+\d{1,2}:\d{2}(?::\d{2})?)?$)"));
    static const QRegularExpression yearFirst(
        QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T]\d{1,2}:\d{2}(?::\d{2})?)?$)"));
    const QString t = text.trimmed();
    if (const auto m = dayFirst.match(t); m.hasMatch())
        return written(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    if (const auto m = yearFirst.match(t); m.hasMatch())
        return written(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    return {};
}

DayAndTime fromDays(double days)
{
    // Access counts days from 30.12.1899; before it, the whole part still
    // names the day and the fraction, whatever its sign, the time after it.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return {};
    auto day = qint64(std::trunc(days));
    qint64 seconds = std::llround(std::fabs(days - double(day)) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
    }
    const QDate date = QDate(1899, 12, 30).addDays(day);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    DayAndTime out{written(date.day(), date.month(), date.year()), {}};
    if (seconds != 0)
        out.time = QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("HH:mm:ss"));
    return out;
}

} // namespace AccessValues

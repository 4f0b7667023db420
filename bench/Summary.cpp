/*
 * Turns measured figures into the rows of a Markdown table. A row is first filled with its
 * figures, then judged, which writes its target and verdict, and last printed. A figure that is
 * absent stays an empty optional all the way, so it ends as a word, a dash or a blank cell and not
 * as a zero.
 */
#include "bench/Summary.h"

#include <QStringList>

namespace Summary {

QString grouped(qint64 n)
{
    QString digits = QString::number(n);
    // Commas go in from the right, so the positions still to come do not shift. The bound keeps
    // one from following a minus sign: -123456 gives -123,456, and -123 stays as it is.
    for (qsizetype i = digits.size() - 3; i > (n < 0 ? 1 : 0); i -= 3)
        digits.insert(i, u',');
    return digits;
}

std::optional<double> Row::ratio() const
{
    // A baseline of zero gives no ratio, which also keeps the division defined.
    if (!ours || !baseline || *baseline <= 0)
        return std::nullopt;
    return *ours / *baseline;
}

QString milliseconds(double ms)
{
    // The limits test the unrounded value, so 9.999 prints as 10.00 ms.
    if (ms < 1)
        return QString::number(ms, 'f', 3) + QStringLiteral(" ms");
    if (ms < 10)
        return QString::number(ms, 'f', 2) + QStringLiteral(" ms");
    if (ms < 100)
        return QString::number(ms, 'f', 1) + QStringLiteral(" ms");
    return QString::number(ms, 'f', 0) + QStringLiteral(" ms");
}

QString megabytes(double bytes)
{
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

void judge(Row &row, const Goal &goal)
{
    // Target and verdict stay blank at a size the goal does not cover.
    if (goal.kind == Goal::Kind::None || (goal.atPupils && goal.atPupils != row.pupils))
        return;
    const QString sign = goal.strict ? QStringLiteral("< ") : QStringLiteral("≤ ");
    auto within = [&](double v) { return goal.strict ? v < goal.limit : v <= goal.limit; };
    if (goal.kind == Goal::Kind::Ratio) {
        // 1.2× and 1.05× as they are meant, without trailing zeros.
        row.target = sign + QString::number(goal.limit, 'g', 3) + QStringLiteral("×");
        // The unrounded ratio decides: 1.204 prints as 1.20× yet misses a goal of ≤ 1.2×. Without
        // a ratio the target still shows, with no verdict.
        if (const auto r = row.ratio())
            row.holds = within(*r);
    } else {
        row.target = sign + QString::number(goal.limit, 'g', 6) + QStringLiteral(" ms");
        if (row.ours)
            row.holds = within(*row.ours);
    }
}

void printHeader(std::FILE *out)
{
    std::fprintf(out, "| N | engine | scenario | ours | baseline | ratio | memory | target | |\n");
    std::fprintf(out, "| ---: | --- | --- | ---: | ---: | ---: | --- | --- | --- |\n");
    std::fflush(out);
}

void printRow(std::FILE *out, const Row &row)
{
    auto figure = [&](const std::optional<double> &v, const QString &missing) {
        if (!v)
            return missing;
        return row.unit == Row::Unit::Bytes ? megabytes(*v) : milliseconds(*v);
    };
    const auto ratio = row.ratio();
    // The order must match the columns of printHeader.
    const QStringList cells = {
        grouped(row.pupils),
        row.engine,
        row.scenario,
        figure(row.ours, QStringLiteral("failed")),
        figure(row.baseline, QStringLiteral("—")),
        ratio ? QString::number(*ratio, 'f', 2) + QStringLiteral("×") : QStringLiteral("—"),
        row.memory,
        row.target,
        !row.holds ? QString() : *row.holds ? QStringLiteral("holds") : QStringLiteral("misses"),
    };
    std::fprintf(out, "| %s |\n", cells.join(QStringLiteral(" | ")).toUtf8().constData());
    std::fflush(out);
}

} // namespace Summary

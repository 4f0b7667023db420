#pragma once

#include <QString>
#include <cstdio>
#include <optional>

// The table of figures both measuring programs print at the end, as
// Markdown rows, so the rows of both runs join into one table.
namespace Summary {

struct Row {
    enum class Unit { Milliseconds, Bytes };

    int pupils = 0;
    QString engine;
    QString scenario;
    Unit unit = Unit::Milliseconds;
    std::optional<double> ours;     // none: the scenario failed
    std::optional<double> baseline; // none: held to a fixed goal only
    QString memory;
    QString target;                 // the goal, as written for the reader
    std::optional<bool> holds;      // whether it was met in this run

    std::optional<double> ratio() const;
};

// The goal a figure is held to.
struct Goal {
    enum class Kind { None, Ratio, Milliseconds };
    Kind kind = Kind::None;
    double limit = 0;
    int atPupils = 0;    // 0: at every size; else only there
    bool strict = false; // "<" rather than "≤"

    static Goal none() { return {}; }
    static Goal ratio(double r, int at = 0) { return {Kind::Ratio, r, at, false}; }
    static Goal ms(double m, int at = 0, bool strict = false) { return {Kind::Milliseconds, m, at, strict}; }
};

// Fills target and holds from the figures of the row.
void judge(Row &row, const Goal &goal);

QString milliseconds(double ms);
QString grouped(qint64 n); // 1,000,000
QString megabytes(double bytes);

void printHeader(std::FILE *out);
void printRow(std::FILE *out, const Row &row);

} // namespace Summary

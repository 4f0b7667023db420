/*
 * Turns the counts and lists of a finished import into the report's lines, in a fixed order:
 * totals, special values, objects left out. The last two sections print a line even when empty, so
 * the user sees that nothing was concerned.
 */
#include "data/access/ImportSummary.h"

QStringList ImportSummary::lines() const
{
    QStringList out;
    out << QStringLiteral("Прочитано учеников: %1").arg(rowsRead);
    out << QStringLiteral("Записано учеников: %1").arg(rowsWritten);
    // Left out at zero, as it matters only when pupils were there before.
    if (alreadyThere > 0)
        out << QStringLiteral("В реестре уже были ученики (%1): перенесённые добавлены к ним, а те, чей № там уже "
                              "занят, записаны под новыми номерами")
                   .arg(alreadyThere);
    if (special.isEmpty()) {
        out << QStringLiteral("Особых значений нет");
    } else {
        out << QStringLiteral("Особые значения (%1):").arg(special.size());
        for (const QString &s : special)
            out << QStringLiteral("  ") + s;
    }
    out << (leftOut.isEmpty() ? QStringLiteral("Других таблиц и запросов в файле нет")
                              : QStringLiteral("Не перенесены: %1").arg(leftOut.join(QStringLiteral(", "))));
    return out;
}

/*
 * Writes the summary out as Russian lines: the two counts, then the special entries indented under
 * their number, then the objects left out. An empty list gets a sentence of its own, not silence.
 */
#include "data/access/ImportSummary.h"

QStringList ImportSummary::lines() const
{
    QStringList out;
    out << QStringLiteral("Прочитано учеников: %1").arg(rowsRead);
    out << QStringLiteral("Записано учеников: %1").arg(rowsWritten);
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

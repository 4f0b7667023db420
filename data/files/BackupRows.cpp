/*
 * Loads a backup's whole table, then sorts its rows by the register's value rules: indexes of rows
 * that pass go to `keeping`, the others leave a message in `refused`. The snapshot holds both
 * kinds.
 */
#include "data/files/BackupRows.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

#include <QFileInfo>

namespace BackupRows {

Checked read(const QString &backupPath, const ColumnLimit &limit)
{
    SqliteEngine backup(backupPath);
    backup.refuseWrites(QStringLiteral("Резервная копия «%1» не изменяется").arg(QFileInfo(backupPath).fileName()));
    Checked out;
    out.rows = backup.select(QStringLiteral("select * from BD order by \"№\""), {});
    const Snapshot &rows = *out.rows;
    const int number = rows.columnIndex(RegisterSchema::kNumber);
    // Column places are looked up once, before the rows; a column the backup lacks has a negative
    // place and goes unchecked.
    std::vector<std::pair<int, const RegisterSchema::Column *>> columns;
    for (const RegisterSchema::Column &c : RegisterSchema::typedColumns())
        columns.emplace_back(rows.columnIndex(c.name), &c);
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        try {
            // The first value refused throws out of this loop, so a row gives one message at most.
            for (const auto &[at, column] : columns)
                if (at >= 0 && !rows.isNull(r, at))
                    RegisterSchema::checkValue(column->name, rows.text(r, at), limit(column->name));
        } catch (const DbError &e) {
            out.refused << QStringLiteral("№ %1: %2").arg(rows.text(r, number), e.text());
            continue;
        }
        out.keeping.push_back(r);
    }
    return out;
}

} // namespace BackupRows

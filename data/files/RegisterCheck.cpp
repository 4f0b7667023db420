/*
 * Opens the file twice: SqliteEngine must first accept it as a register, then SqliteFile checks
 * and counts it, a DbError from either ending up in the report.
 */
#include "data/files/RegisterCheck.h"
#include "data/schema/DbError.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqliteFile.h"

#include <QFileInfo>

namespace RegisterCheck {

Report file(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    Report report;
    try {
        {
            SqliteEngine engine(path);
            engine.refuseWrites(QStringLiteral("Файл «%1» проверяется и не изменяется").arg(name));
            engine.connect();
        }
        const SqliteFile file(path, SqliteFile::Mode::ReadOnly, name);
        report.problem = file.quickCheck();
        // A count that throws still fails the file, since the catch sets problem.
        if (report.whole())
            report.pupils = file.pupils();
    } catch (const DbError &e) {
        report.problem = e.text();
        report.details = e.details();
    }
    return report;
}

} // namespace RegisterCheck

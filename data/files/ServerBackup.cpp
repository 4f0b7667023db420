/*
 * Copies the server's BD into a new SQLite file: the rows are read into one snapshot, written in a
 * single transaction, and the file's structure is checked before it gets its final name.
 */
#include "data/files/ServerBackup.h"
#include "data/schema/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/engines/Engine.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "data/engines/Transaction.h"
#include "data/files/WholeRows.h"

#include <QFileInfo>

namespace ServerBackup {

qint64 toFile(Engine &server, const QString &target, const QString &whenTaken, const OnlineCopy::GoOn &goOn)
{
    const QString name = QFileInfo(target).fileName();
    const std::unique_ptr<Snapshot> rows = server.selectRows(QStringLiteral("select * from \"BD\""), {});
    WholeRows whole(*rows);
    BuildingFile building(target);
    SqliteEngine::createTableIn(building.path(), name);
    {
        // This block closes the engine before the file is opened again for the check and then
        // named.
        SqliteEngine file(building.path());
        file.setDisplayName(name);
        file.connect();
        Transaction transaction(file);
        const std::unique_ptr<RowWriterInBulk> writer = file.writeInBulk(true);
        for (std::size_t r = 0; r < rows->rowCount(); ++r) {
            writer->add(whole.row(r));
            // Row 0 asks too, then rows 4096, 8192 and so on; the throw leaves the transaction
            // uncommitted.
            if (goOn && r % 4096 == 0 && !goOn())
                throw DbError(OnlineCopy::kStopped);
        }
        writer->finish();
        transaction.commit();
    }
    const QString problem = SqliteFile(building.path(), SqliteFile::Mode::ReadOnly, name).quickCheck(SqliteFile::Depth::StructureOnly);
    if (!problem.isEmpty())
        throw DbError(QStringLiteral("Копия реестра не прошла проверку"), problem);
    // The last chance to stop before the file is named, and the only one when BD is empty, as the
    // loop then never asks.
    if (goOn && !goOn())
        throw DbError(OnlineCopy::kStopped);
    building.place(whenTaken);
    return qint64(rows->rowCount());
}

} // namespace ServerBackup

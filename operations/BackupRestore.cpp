#include "operations/BackupRestore.h"
#include "controls/MessageBoxes.h"
#include "data/view/Connection.h"
#include "data/schema/DbError.h"
#include "data/view/RecordView.h"
#include "data/files/RegisterCheck.h"
#include "data/files/RegisterRestore.h"
#include "data/view/Sequences.h"

#include <QDir>
#include <QFileInfo>

namespace BackupRestore {

QString registerFileOf(const Connection &connection)
{
    const QString cs = connection.registerFile();
    if (cs.isEmpty())
        return {};
    // Relative as given: the window's working folder stays, and its name
    // need not be valid text.
    return QFileInfo(cs).isRelative() ? cs : QFileInfo(cs).absoluteFilePath();
}

void refuseWritesForDamage(Connection &connection)
{
    connection.engine().refuseWrites(QStringLiteral("Файл «%1» повреждён: реестр открыт только для чтения, "
                                                    "изменения в него не записываются")
                                         .arg(QFileInfo(connection.registerFile()).fileName()));
}

QString shownTime(const QDateTime &made)
{
    return made.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

void bringBack(RecordView &view, const QString &backupPath, const QDateTime &made, QWidget *parent)
{
    Connection *connection = view.connection();
    const QString file = registerFileOf(*connection);
    RegisterRestore::Options options;
    bool declined = false;
    options.decide = [&](const RegisterCheck::Report &backup) {
        if (backup.refused.isEmpty())
            return;
        if (!MessageBoxes::question(QStringLiteral("%1\n\nВернуть остальных учеников копии, без них?")
                                        .arg(RegisterRestore::refusedSaid(backup)),
                                    parent, {}, false)) {
            declined = true;
            throw DbError({});
        }
        options.skipRefused = true;
    };
    // The rows shown go with the register they came from; an unstored
    // change of the current row is dropped, as every sequence drops it.
    view.close();
    RegisterRestore::Outcome outcome;
    try {
        outcome = RegisterRestore::intoFile(file, backupPath, QDateTime::currentDateTime(), options);
    } catch (const DbError &) {
        if (!declined)
            throw;
        // Nothing changed: the register shown again as it was.
        Sequences::requery(view, ViewRequest::allPupils());
        return;
    }
    const RegisterCheck::Report &backup = outcome.backup;
    if (Engine &engine = connection->engine(); !engine.writesRefused().isEmpty()) {
        // Writes come back only for a file found whole; one that could not
        // be looked into stays refused.
        try {
            if (RegisterCheck::pagesWhole(file))
                engine.refuseWrites({});
        } catch (const DbError &) {
        }
    }
    Sequences::requery(view, ViewRequest::allPupils());
    const QString before = outcome.before < 0 ? QStringLiteral("не удалось сосчитать") : QString::number(outcome.before);
    QString said = QStringLiteral("Возвращена резервная копия от %1. Учеников в реестре было: %2, стало: %3. "
                                  "Реестр, каким он был, сохранён в «%4».")
                       .arg(shownTime(made), before)
                       .arg(outcome.after)
                       .arg(QDir::toNativeSeparators(QFileInfo(outcome.keptCopy).absoluteFilePath()));
    if (!outcome.refused.isEmpty())
        said += QStringLiteral(" Не возвращено учеников, которых не принимают правила реестра: %1.")
                    .arg(outcome.refused.size());
    if (!backup.foreign.isEmpty())
        said += QStringLiteral("\n\nИз копии возвращены только ученики; то, чего нет в реестре учеников (%1), не "
                               "возвращено.")
                    .arg(backup.foreign);
    MessageBoxes::information(said, parent);
}

} // namespace BackupRestore

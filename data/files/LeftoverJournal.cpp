#include "data/files/LeftoverJournal.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "data/schema/DbError.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace LeftoverJournal {

namespace {

DbError waiting(const QFileInfo &reg, const QString &details)
{
    return DbError(QStringLiteral("Запись в реестр «%1» была прервана и ждёт отката (рядом лежит файл «%1-journal»), "
                                  "а откатить её нельзя: папка «%2» или сам файл открыты только для чтения. Ничего "
                                  "не потеряно: откат вернёт реестр к последнему сохранённому виду. Дайте права на "
                                  "запись в папку (или откройте реестр этой программой от имени того, кто может "
                                  "писать в неё) и повторите команду")
                       .arg(reg.fileName(), QDir::toNativeSeparators(reg.absolutePath())),
                   details);
}

} // namespace

void rollBack(const QString &registerPath)
{
    const QFileInfo reg(registerPath);
    if (!QFileInfo::exists(registerPath + QStringLiteral("-journal")) || !reg.exists())
        return;
    QString said;
    try {
        // The first read of a connection that may write rolls a journal
        // left by an unfinished write back.
        const SqliteFile file(registerPath, SqliteFile::Mode::ReadWrite, reg.fileName());
        if (sqlite3_exec(file.handle(), "select count(*) from sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
            return;
        const int code = sqlite3_extended_errcode(file.handle()) & 0xff;
        // The journal could not be read back into the file or removed after
        // (SQLITE_IOERR); anything else (a damaged file, a busy one) is for
        // the command's own look to tell.
        if (code != SQLITE_READONLY && code != SQLITE_CANTOPEN && code != SQLITE_PERM && code != SQLITE_IOERR)
            return;
        said = QString::fromUtf8(sqlite3_errmsg(file.handle()));
    } catch (const DbError &e) {
        if (QFileInfo(reg.path()).isWritable() && reg.isWritable())
            return;
        said = e.details().isEmpty() ? e.text() : e.details();
    }
    throw waiting(reg, said);
}

} // namespace LeftoverJournal

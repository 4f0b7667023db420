#include "data/engines/sqlite/SqliteFailures.h"
#include "data/engines/Engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <iterator>
#include <sqlite3.h>
#include <unistd.h>

namespace {

using SqliteFailures::Context;

// One failure as SQLite told it.
struct Said {
    const Context &context;
    int rc;             // the primary result code
    QString engineText; // SQLite's own message
};

DbError busy(const Said &s)
{
    return DbError(QStringLiteral("Файл «%1» занят другой программой дольше %2 с. Повторите действие позже")
                       .arg(s.context.file)
                       .arg(s.context.busySeconds));
}

DbError notWritable(const Said &s)
{
    const QString &file = s.context.file;
    const QFileInfo info(s.context.path);
    // Writing needs a journal beside the file: a folder that cannot be
    // written to stops it as surely as a read-only file does.
    if (::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0 && info.exists())
        return DbError(QStringLiteral("Папка «%1» открыта только для чтения: программа не может записать "
                                      "в неё служебный файл, и изменить реестр «%2» нельзя")
                           .arg(QDir::toNativeSeparators(info.absolutePath()), file),
                       s.engineText);
    if (s.rc == SQLITE_READONLY)
        return DbError(QStringLiteral("Файл «%1» открыт только для чтения: изменить реестр нельзя").arg(file));
    return DbError(QStringLiteral("Не удалось открыть файл «%1»").arg(file), s.engineText);
}

DbError notRegister(const Said &s)
{
    return DbError(QStringLiteral("Файл «%1» не является базой данных реестра учеников").arg(s.context.file));
}

DbError damaged(const Said &s)
{
    return DbError(QStringLiteral("Файл «%1» повреждён").arg(s.context.file));
}

DbError diskFull(const Said &s)
{
    return DbError(QStringLiteral("Недостаточно места на диске для записи в файл «%1»").arg(s.context.file));
}

DbError readOrWriteFailed(const Said &s)
{
    return DbError(QStringLiteral("Ошибка чтения или записи файла «%1»").arg(s.context.file), s.engineText);
}

DbError noRights(const Said &s)
{
    return DbError(QStringLiteral("Нет прав на доступ к файлу «%1»").arg(s.context.file));
}

DbError notNumber(const Said &)
{
    return DbError(QStringLiteral("Значение не является числом"));
}

DbError tooLong(const Said &)
{
    return DbError(QStringLiteral("Значение слишком длинное"));
}

DbError ruleBroken(const Said &s)
{
    static const QString check = QStringLiteral("CHECK constraint failed: ");
    if (s.engineText.startsWith(check))
        if (std::optional<DbError> broken = s.context.engine.brokenRule(s.engineText.mid(check.size())))
            return *broken;
    return DbError(QStringLiteral("Значение не допускается таблицей"), s.engineText);
}

struct CodeRule {
    int code; // a primary result code
    DbError (*tell)(const Said &);
};

const CodeRule kCodes[] = {
    {SQLITE_BUSY, busy},
    {SQLITE_LOCKED, busy},
    {SQLITE_READONLY, notWritable},
    {SQLITE_CANTOPEN, notWritable},
    {SQLITE_NOTADB, notRegister},
    {SQLITE_CORRUPT, damaged},
    {SQLITE_FULL, diskFull},
    {SQLITE_IOERR, readOrWriteFailed},
    {SQLITE_PERM, noRights},
    {SQLITE_AUTH, noRights},
    {SQLITE_MISMATCH, notNumber},
    {SQLITE_TOOBIG, tooLong},
    {SQLITE_CONSTRAINT, ruleBroken},
};

// For the codes above none tells: what SQLite's message begins with, and
// what follows it in the message.
struct TextRule {
    const char *start;
    DbError (*tell)(const Said &, const QString &rest);
};

const TextRule kTexts[] = {
    {"no such table: ",
     [](const Said &s, const QString &table) {
         return DbError(QStringLiteral("В файле «%1» нет таблицы %2: это не реестр учеников").arg(s.context.file, table));
     }},
    {"no such column: ",
     [](const Said &, const QString &column) { return DbError(QStringLiteral("В таблице нет столбца %1").arg(column)); }},
};

} // namespace

DbError SqliteFailures::describe(int rc, const QString &engineText, const Context &context)
{
    const Said said{context, rc & 0xff, engineText};
    const auto code = std::find_if(std::begin(kCodes), std::end(kCodes), [&](const CodeRule &r) { return r.code == said.rc; });
    if (code != std::end(kCodes))
        return code->tell(said);
    for (const TextRule &rule : kTexts) {
        const QLatin1String start(rule.start);
        if (engineText.startsWith(start))
            return rule.tell(said, engineText.mid(start.size()));
    }
    return DbError(engineText);
}

/*
 * Turns an SQLite result code and message into a DbError worded in Russian. Both entry points
 * reduce the code to its primary part, pack what is known into a Said and look the code up in
 * their own table; a code found there decides the message alone. Otherwise the start of SQLite's
 * text is compared with kTexts, which both share, and a general message comes last. Functions
 * reachable from kFileCodes or kTexts must not touch the context, which is null on a plain
 * connection.
 */
#include "data/engines/sqlite/SqliteFailures.h"
#include "data/engines/Engine.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <iterator>
#include <sqlite3.h>

namespace {

using SqliteFailures::Context;

// One failure as SQLite told it.
struct Said {
    QString file;             // the register as messages name it
    int rc;                   // the primary result code
    QString engineText;       // SQLite's own message
    // Borrowed for the length of one describe call. busy, notWritable and ruleBroken dereference
    // it unchecked, so they belong in kCodes only.
    const Context *context;   // the engine's, none on a plain connection
};

// The seconds come from the engine's timeout divided by 1000, so the default 5000 ms reads as 5.
DbError busy(const Said &s)
{
    return DbError(QStringLiteral("Файл «%1» занят другой программой дольше %2 с. Повторите действие позже")
                       .arg(s.file)
                       .arg(s.context->busySeconds));
}

// The folder is tested before the result code, because both codes listed for this function can
// come from a folder that refuses the journal. A register that does not exist skips that answer
// and gets one of the two below.
DbError notWritable(const Said &s)
{
    const QString &file = s.file;
    const QFileInfo info(s.context->path);
    // Writing needs a journal beside the file: a folder that cannot be
    // written to stops it as surely as a read-only file does.
    if (!Platform::Files::writable(info.path()) && info.exists())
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
    return DbError(QStringLiteral("Файл «%1» не является базой данных реестра учеников").arg(s.file));
}

// The kind marks damage for callers, who need not compare the Russian text.
DbError damaged(const Said &s)
{
    return DbError(QStringLiteral("Файл «%1» повреждён").arg(s.file), s.engineText, DbError::Kind::Damaged);
}

DbError diskFull(const Said &s)
{
    return DbError(QStringLiteral("Недостаточно места на диске для записи в файл «%1»").arg(s.file));
}

DbError readOrWriteFailed(const Said &s)
{
    return DbError(QStringLiteral("Ошибка чтения или записи файла «%1»").arg(s.file), s.engineText);
}

DbError noRights(const Said &s)
{
    return DbError(QStringLiteral("Нет прав на доступ к файлу «%1»").arg(s.file));
}

DbError notNumber(const Said &)
{
    return DbError(QStringLiteral("Значение не является числом"));
}

DbError tooLong(const Said &)
{
    return DbError(QStringLiteral("Значение слишком длинное"));
}

// For "CHECK constraint failed: X" the engine is asked about X alone, the text after the 25
// characters of the prefix. Other constraints, and a rule the engine does not recognise, get the
// general message with SQLite's words attached.
DbError ruleBroken(const Said &s)
{
    static const QString check = QStringLiteral("CHECK constraint failed: ");
    if (s.engineText.startsWith(check))
        if (std::optional<DbError> broken = s.context->engine.brokenRule(s.engineText.mid(check.size())))
            return *broken;
    return DbError(QStringLiteral("Значение не допускается таблицей"), s.engineText);
}

// On a plain connection to a file.

DbError busyFile(const Said &s)
{
    // No waiting time is named: without a context it is not known here.
    return DbError(QStringLiteral("Файл «%1» занят другой программой. Повторите действие позже").arg(s.file));
}

DbError readOnlyFile(const Said &s)
{
    return DbError(QStringLiteral("Файл «%1» открыт только для чтения").arg(s.file), s.engineText);
}

DbError cannotOpen(const Said &s)
{
    return DbError(QStringLiteral("Не удалось открыть файл «%1»").arg(s.file), s.engineText);
}

DbError damagedFile(const Said &s)
{
    return DbError(QStringLiteral("Файл «%1» повреждён").arg(s.file), s.engineText, DbError::Kind::Damaged);
}

struct CodeRule {
    int code; // a primary result code
    DbError (*tell)(const Said &);
};

// Null means the table does not hold the code, and the caller goes on to the message text.
template <std::size_t N>
const CodeRule *find(const CodeRule (&rules)[N], int code)
{
    const auto rule = std::find_if(std::begin(rules), std::end(rules), [&](const CodeRule &r) { return r.code == code; });
    return rule == std::end(rules) ? nullptr : rule;
}

// The engine's, for the statements on a register.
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

// A plain connection's, for a check or a copy of a file.
const CodeRule kFileCodes[] = {
    {SQLITE_BUSY, busyFile},
    {SQLITE_LOCKED, busyFile},
    {SQLITE_FULL, diskFull},
    {SQLITE_READONLY, readOnlyFile},
    {SQLITE_CANTOPEN, cannotOpen},
    {SQLITE_NOTADB, notRegister},
    {SQLITE_CORRUPT, damagedFile},
    {SQLITE_IOERR, readOrWriteFailed},
};

// For a code the engine's table does not hold: what SQLite's message
// begins with, and what follows it in the message.
struct TextRule {
    // Ends with the space after the colon, so that the rest is the bare name: "no such table: BD"
    // leaves "BD".
    const char *start;
    DbError (*tell)(const Said &, const QString &rest);
};

// SQLite reports these under the generic SQLITE_ERROR, which neither code table lists; adding it
// there would keep these rules from being reached.
const TextRule kTexts[] = {
    {"no such table: ",
     [](const Said &s, const QString &table) {
         return DbError(QStringLiteral("В файле «%1» нет таблицы %2: это не реестр учеников").arg(s.file, table),
                        s.engineText);
     }},
    {"no such column: ",
     [](const Said &, const QString &column) { return DbError(QStringLiteral("В таблице нет столбца %1").arg(column)); }},
};

} // namespace

DbError SqliteFailures::describe(int rc, const QString &engineText, const Context &context)
{
    // The low byte of an extended code is its primary code: 1555, a primary key conflict, becomes
    // 19, SQLITE_CONSTRAINT.
    const Said said{context.file, rc & 0xff, engineText, &context};
    if (const CodeRule *code = find(kCodes, said.rc))
        return code->tell(said);
    for (const TextRule &rule : kTexts) {
        const QLatin1String start(rule.start);
        if (engineText.startsWith(start))
            return rule.tell(said, engineText.mid(start.size()));
    }
    return DbError(engineText);
}

DbError SqliteFailures::describeForFile(int rc, const QString &engineText, const QString &file)
{
    const Said said{file, rc & 0xff, engineText, nullptr};
    if (const CodeRule *code = find(kFileCodes, said.rc))
        return code->tell(said);
    for (const TextRule &rule : kTexts) {
        const QLatin1String start(rule.start);
        if (engineText.startsWith(start))
            return rule.tell(said, engineText.mid(start.size()));
    }
    // Unlike describe, which ends with SQLite's text as the message itself, this names the file
    // and passes that text along second.
    return DbError(QStringLiteral("Ошибка SQLite в файле «%1»").arg(file), engineText);
}

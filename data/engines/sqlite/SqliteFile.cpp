#include "data/engines/sqlite/SqliteFile.h"
#include "data/engines/sqlite/SqliteFailures.h"
#include "platform/NativePath.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <utility>
#include <sqlite3.h>

void SqliteFile::configureLibrary()
{
    // SQLite's count of the memory it holds, which the program never asks
    // for, takes one lock of the whole process on every allocation: a
    // million of them for a million pupils, and the connections of a check
    // on every core wait on each other for it. Settable only before SQLite
    // starts.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

SqliteFile::SqliteFile(const QString &path, Mode mode, const QString &shownName, int busyTimeoutMs)
    : shownName_(shownName)
{
    configureLibrary();
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(Platform::encodedName(path).constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
        sqlite3_close(db_);
        db_ = nullptr;
        throw failure(rc, text);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
}

SqliteFile::~SqliteFile()
{
    sqlite3_close_v2(db_);
}

QString SqliteFile::quickCheck(Depth depth) const
{
    return damage(checkLines("quick_check(5)", depth));
}

QStringList SqliteFile::checkLines(const char *pragma, Depth depth) const
{
    sqlite3_exec(db_, depth == Depth::StructureOnly ? "pragma ignore_check_constraints = 1"
                                                    : "pragma ignore_check_constraints = 0",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    const QByteArray sql = QByteArrayLiteral("pragma ") + pragma;
    int rc = sqlite3_prepare_v2(db_, sql.constData(), -1, &s, nullptr);
    if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_CORRUPT && (rc & 0xff) != SQLITE_NOTADB)
        fail(rc);
    if (rc != SQLITE_OK)
        return {kUnreadable + failure(rc, QString::fromUtf8(sqlite3_errmsg(db_))).text() + kUnreadable +
                QString::fromUtf8(sqlite3_errmsg(db_))};
    QStringList lines;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    const QString engineText = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(s);
    // A check that stops at a damaged page has said where first; one that
    // could not look (the file busy, memory short) tells nothing of it.
    if (rc != SQLITE_DONE && lines.isEmpty()) {
        if ((rc & 0xff) != SQLITE_CORRUPT && (rc & 0xff) != SQLITE_NOTADB)
            throw failure(rc, engineText);
        return {kUnreadable + failure(rc, engineText).text() + kUnreadable + engineText};
    }
    if (rc == SQLITE_DONE && lines == QStringList{QStringLiteral("ok")})
        return {};
    QStringList found;
    for (const QString &line : std::as_const(lines))
        for (const QString &part : line.split(u'\n', Qt::SkipEmptyParts))
            if (part != QStringLiteral("*** in database main ***"))
                found << part;
    return found;
}

QString SqliteFile::damage(const QStringList &lines) const
{
    if (lines.isEmpty())
        return {};
    if (lines.size() == 1 && lines.front().startsWith(kUnreadable))
        return lines.front().mid(kUnreadable.size()).section(kUnreadable, 0, 0);
    return QStringLiteral("Файл «%1» повреждён: часть его страниц не читается").arg(shownName_);
}

QString SqliteFile::damageDetails(const QStringList &lines)
{
    QStringList said;
    for (const QString &line : lines)
        said << (line.startsWith(kUnreadable) ? line.mid(kUnreadable.size()).section(kUnreadable, 1) : line);
    return said.join(u'\n');
}

qint64 SqliteFile::pupils() const
{
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v2(db_, "select count(*) from BD", -1, &s, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    rc = sqlite3_step(s);
    // The column must be read before the statement is finalised. The -1 never reaches a caller,
    // since fail() throws whenever no row came.
    const qint64 n = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW)
        fail(rc);
    return n;
}

std::optional<qint64> SqliteFile::number(const QString &sql) const
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *s = nullptr;
    std::optional<qint64> out;
    if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
        out = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return out;
}

// Call it straight after the failed call, because both the system error and the message are read
// from the connection's latest state.
void SqliteFile::fail(int rc) const
{
    // A write cut short by a full disk or a size limit (EFBIG) comes as an
    // I/O error; the system's own code tells.
    const int error = db_ ? sqlite3_system_errno(db_) : 0;
    if ((rc & 0xff) == SQLITE_IOERR && (error == ENOSPC || error == EDQUOT || error == EFBIG))
        rc = SQLITE_FULL;
    throw failure(rc, db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString());
}

DbError SqliteFile::failure(int rc, const QString &engineText) const
{
    return SqliteFailures::describeForFile(rc, engineText, shownName_);
}

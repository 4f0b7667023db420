// Opening a register's file: what is refused before SQLite sees it, the
// connection's handlers (the wait on a busy file, the progress of long
// work, the search's folding function), the companions SQLite keeps beside
// the file, and what is opened read-only.

#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/KeptAccess.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "data/engines/sqlite/SqliteStatement.h"
#include "data/rows/RussianText.h"
#include "data/schema/DbError.h"
#include "data/schema/FileKind.h"
#include "data/schema/LongWork.h"
#include "platform/Files.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>



namespace {

// pupil_register_folded(text): the text as a search compares it.
void foldedFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QByteArray out =
        RussianText::folded(QString::fromUtf8(text, sqlite3_value_bytes(argv[0]))).toUtf8();
    sqlite3_result_text64(ctx, out.constData(), sqlite3_uint64(out.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

SqliteEngine::SqliteEngine(QString fileName, int busyTimeoutMs)
    : fileName_(std::move(fileName)), busyTimeoutMs_(busyTimeoutMs)
{
    SqliteFile::configureLibrary();
}

SqliteEngine::~SqliteEngine()
{
    disconnect();
}

void SqliteEngine::connect()
{
    if (db_) {
        refuseOddCompanions();
        // A register deleted or replaced under this name while open would
        // still be read from its old, unlinked file, and every change to it
        // refused as read-only; the name is opened afresh instead. Never
        // inside a transaction, which must end on the file it began on.
        int moved = 0;
        if (sqlite3_get_autocommit(db_) == 0
            || sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
            return;
        disconnect();
    }
    const QFileInfo info(fileName_);
    if (!info.exists()) {
        const QString missing = QStringLiteral("Файл «%1» не найден в папке «%2»")
                                    .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
        // An Access register kept beside it: a conversion that did not end.
        const QString access = KeptAccess::leftBeside(fileName_);
        if (access.isEmpty())
            throw DbError(missing);
        throw DbError(QStringLiteral("%1. Рядом лежит база данных Microsoft Access «%2»: перенести её учеников в "
                                     "новый реестр «%3» программа предлагает при запуске")
                          .arg(missing, QFileInfo(access).fileName(), info.fileName()));
    }
    if (info.isDir())
        throw DbError(QStringLiteral("«%1» — папка, а не файл реестра").arg(fileName_));
    // A FIFO, a device or a socket is never opened: reading one could wait
    // for ever, or change what it is connected to.
    if (!info.isFile())
        throw DbError(QStringLiteral("«%1» — не обычный файл (канал, устройство или сокет), а не файл реестра")
                          .arg(fileName_));
    if (FileKind::looksLikeAccess(fileName_))
        throw DbError(QStringLiteral("Файл «%1» — база данных Microsoft Access, а не реестр этой программы")
                          .arg(fileName_));
    refuseOddCompanions();

    sqlite3 *db = nullptr;
    const QByteArray path = Platform::encodedName(fileName_);
    const int mode = refusal_.isEmpty() ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    int rc = sqlite3_open_v2(path.constData(), &db, mode | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
        sqlite3_close(db);
        throw describeFailure(rc, text);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, &SqliteEngine::waitWhileBusy, this);
    // Every few thousand steps of the engine: long work shows the busy
    // cursor, and the progress window, whose «Отмена» interrupts it.
    sqlite3_progress_handler(
        db, 20000, [](void *) { LongWork::tick(); return 0; }, nullptr);
    sqlite3_create_function_v2(db, "pupil_register_folded", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               foldedFunction, nullptr, nullptr, nullptr);
    db_ = db;
    static qint64 connections = 0;
    connection_ = ++connections;
    // Reading the schema tells a register from any other file now rather
    // than at the first statement.
    try {
        Statement probe(*this, QStringLiteral("select count(*) from sqlite_master"), {});
        probe.step();
        readTable();
    } catch (...) {
        disconnect();
        throw;
    }
    addSearchIndexes();
}

// SQLite opens the journal beside the file by its name, following a link
// and writing through it: a link planted there would have the register's
// changes written wherever it points, and a hot journal read from there.
// Looked at before every statement, since SQLite makes the journal anew
// for each write.
void SqliteEngine::refuseOddCompanions() const
{
    // Beside the name, and beside the file a linked register leads to,
    // where SQLite keeps its journal then.
    QStringList files{fileName_};
    const QString real = QFileInfo(fileName_).canonicalFilePath();
    if (!real.isEmpty() && real != QFileInfo(fileName_).absoluteFilePath())
        files << real;
    for (const QString &file : std::as_const(files)) {
        for (const char *suffix : {"-journal", "-wal", "-shm"}) {
            const QString companion = file + QLatin1String(suffix);
            const Platform::Files::Kind kind = Platform::Files::about(companion).kind;
            if (kind == Platform::Files::Kind::Missing || kind == Platform::Files::Kind::Unknown ||
                kind == Platform::Files::Kind::Regular)
                continue;
            const QString shown =
                file == fileName_ ? displayName() + QLatin1String(suffix) : QFileInfo(companion).fileName();
            throw DbError(
                QStringLiteral("Не удалось открыть файл «%1»: служебный файл «%2» рядом с ним — не обычный файл "
                               "(ссылка, папка или устройство). Программа не открывает реестр, пока «%2» "
                               "лежит в папке «%3»")
                    .arg(displayName(), shown, QDir::toNativeSeparators(QFileInfo(companion).absolutePath())));
        }
    }
}

int SqliteEngine::waitWhileBusy(void *engine, int count)
{
    // While another program holds the file: waits a little at a time,
    // telling LongWork, until the file is free, the wait has lasted the
    // busy time, or the user cancelled it.
    auto *self = static_cast<SqliteEngine *>(engine);
    if (count == 0)
        self->busySince_.start();
    LongWork::tick();
    if (LongWork::cancelRequested() || self->busySince_.elapsed() >= self->busyTimeoutMs_)
        return 0;
    sqlite3_sleep(10);
    return 1;
}

std::function<void()> SqliteEngine::stopper()
{
    // SQLite lets any thread interrupt a connection's statement, which then
    // fails with SQLITE_INTERRUPT.
    sqlite3 *db = db_;
    if (!db)
        return {};
    return [db, parts = stopParts_] {
        sqlite3_interrupt(db);
        parts->store(true);
    };
}

void SqliteEngine::interrupt()
{
    if (db_)
        sqlite3_interrupt(db_);
}

bool SqliteEngine::isOpenForWriting() const
{
    return db_ && sqlite3_db_readonly(db_, "main") == 0;
}

void SqliteEngine::refuseWrites(const QString &message)
{
    if (message == refusal_)
        return;
    refusal_ = message;
    disconnect();
}

void SqliteEngine::disconnect()
{
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

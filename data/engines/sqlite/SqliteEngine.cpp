#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/schema/FileKind.h"
#include "data/engines/sqlite/KeptAccess.h"
#include "data/schema/LongWork.h"
#include "data/schema/RegisterSchema.h"
#include "data/rows/RussianText.h"
#include "data/engines/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A prepared statement with its bound values, finalised on every path.
class SqliteEngine::Statement {
public:
    // With the values bound; or, with none given and bindLater, prepared to
    // be bound again and again (bindValue).
    Statement(const SqliteEngine &engine, const QString &sql, const Params &params, bool bindLater = false)
        : engine_(engine)
    {
        const QByteArray text = sql.toUtf8();
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v2(engine.db_, text.constData(), int(text.size()), &stmt_, &tail);
        if (rc != SQLITE_OK)
            engine.fail(rc);
        if (!stmt_)
            throw DbError(QStringLiteral("Текст запроса пуст"));
        // No destructor runs for a constructor that throws: a statement left
        // unfinalised would keep the connection and its file open for good.
        try {
            for (const char *p = tail; p && *p; ++p)
                if (!QChar::isSpace(uchar(*p)) && *p != ';')
                    throw DbError(QStringLiteral("Текст запроса содержит больше одной команды"));
            const int expected = sqlite3_bind_parameter_count(stmt_);
            if (expected != int(params.size()) && !(bindLater && params.empty()))
                throw DbError(
                    QStringLiteral("Запросу нужно параметров: %1, передано: %2").arg(expected).arg(params.size()));
            for (int i = 0; i < int(params.size()); ++i)
                bind(i + 1, params[i]);
        } catch (...) {
            sqlite3_finalize(stmt_);
            throw;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return stmt_; }

    // Steps once; true while a row is there.
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        engine_.fail(rc);
    }

    // Binds one value anew (after a reset).
    void bindValue(int index, const Param &p) { bind(index, p); }

private:
    void bind(int index, const Param &p)
    {
        int rc = SQLITE_OK;
        switch (p.kind) {
        case Param::Kind::Null:
            rc = sqlite3_bind_null(stmt_, index);
            break;
        case Param::Kind::Text: {
            refuseNul(p);
            const QByteArray u = p.text.toUtf8();
            rc = sqlite3_bind_text64(stmt_, index, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        case Param::Kind::Integer:
            rc = sqlite3_bind_int64(stmt_, index, p.integer);
            break;
        case Param::Kind::NumberText:
            rc = sqlite3_bind_int64(stmt_, index, numberTextValue(p));
            break;
        }
        if (rc != SQLITE_OK)
            engine_.fail(rc);
    }

    const SqliteEngine &engine_;
    sqlite3_stmt *stmt_ = nullptr;
};

SqliteEngine::SqliteEngine(QString fileName, int busyTimeoutMs)
    : fileName_(std::move(fileName)), busyTimeoutMs_(busyTimeoutMs)
{
    // SQLite's count of the memory it holds, which the program never asks
    // for, takes a lock on every allocation: a million of them for a
    // million pupils. Settable only before SQLite starts.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    Q_UNUSED(configured);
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
    const QByteArray path = QFile::encodeName(fileName_);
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
            struct stat st {};
            if (::lstat(QFile::encodeName(companion).constData(), &st) != 0 || S_ISREG(st.st_mode))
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

void SqliteEngine::readTable()
{
    Statement definition(*this,
                         QStringLiteral("select sql from sqlite_master where type = 'table' and name = 'BD' collate nocase"),
                         {});
    if (!definition.step()) {
        forgetTable();
        return;
    }
    const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(definition.get(), 0)));
    std::vector<TableColumn> columns;
    int keys = 0;
    Statement info(*this, QStringLiteral("select name, upper(type), pk from pragma_table_info('BD')"), {});
    while (info.step()) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 0)));
        const QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 1)));
        const bool key = sqlite3_column_int(info.get(), 2) != 0;
        keys += key ? 1 : 0;
        // Text affinity, as SQLite gives it to a declared type; a number
        // SQLite assigns only as the one INTEGER PRIMARY KEY.
        const bool text = type.contains(QStringLiteral("CHAR")) || type.contains(QStringLiteral("CLOB")) ||
                          type.contains(QStringLiteral("TEXT"));
        columns.push_back({name, text, key && type == QStringLiteral("INTEGER")});
    }
    // In a table WITHOUT ROWID an INTEGER PRIMARY KEY is a key like any
    // other, which the database never assigns.
    Statement rowid(*this,
                    QStringLiteral("select wr from pragma_table_list where schema = 'main' and name = 'BD' collate nocase"),
                    {});
    const bool withoutRowid = rowid.step() && sqlite3_column_int(rowid.get(), 0) != 0;
    if (keys != 1 || withoutRowid)
        for (TableColumn &c : columns)
            c.numbered = false;
    // The sizes as the rules of this file set them: CONSTRAINT "длина: X"
    // CHECK (length("X") <= N).
    static const QRegularExpression rule(
        QStringLiteral(R"re(CONSTRAINT\s+"длина: ([^"]+)"\s+CHECK\s*\(\s*length\s*\(\s*"([^"]+)"\s*\)\s*<=\s*(\d+)\s*\))re"),
        QRegularExpression::CaseInsensitiveOption);
    std::map<QString, int> limits;
    for (auto it = rule.globalMatch(sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == m.captured(2))
            limits[m.captured(1)] = m.captured(3).toInt();
    }
    acceptTable(columns, std::move(limits), QStringLiteral("файле «%1»").arg(displayName()));
}

void SqliteEngine::addSearchIndexes()
{
    // A register made before the search kept its indexes gets them once,
    // and one whose indexes are kept by an earlier key gets them anew; a
    // file that cannot be written, or holds no table BD, stays as it is.
    if (sqlite3_db_readonly(db_, "main") == 1)
        return;
    using RegisterSchema::quoteIdentifier;
    std::map<QString, QString> kept; // name → statement, as the file holds them
    {
        Statement has(*this,
                      QStringLiteral("select name, ifnull(sql, '') from sqlite_master where type = 'index' "
                                     "and tbl_name = 'BD' and name like ?"),
                      {Param::fromText(QStringLiteral("BD: поиск по полю %"))});
        while (has.step())
            kept[QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(has.get(), 0)))] =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(has.get(), 1)));
        Statement table(*this, QStringLiteral("select 1 from sqlite_master where type = 'table' and name = 'BD'"), {});
        if (!table.step())
            return;
    }
    QStringList stale;
    bool missing = false;
    for (const RegisterSchema::Column *col : RegisterSchema::searchedColumns()) {
        const QString name = QStringLiteral("BD: поиск по полю ") + col->name;
        const auto found = kept.find(name);
        if (found == kept.end())
            missing = true;
        else if (!found->second.contains(searchIndexExpression(quoteIdentifier(col->name))))
            stale << name;
    }
    if (!missing && stale.isEmpty())
        return;
    try {
        Transaction transaction(*this);
        for (const QString &name : std::as_const(stale))
            execute(QStringLiteral("drop index %1").arg(quoteIdentifier(name)), {});
        for (const QString &index : searchIndexStatements())
            execute(index, {});
        transaction.commit();
    } catch (const DbError &) {
        // Busy or refused: the search works without them, only slower.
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

void SqliteEngine::interrupt()
{
    if (db_)
        sqlite3_interrupt(db_);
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

std::unique_ptr<Snapshot> SqliteEngine::select(const QString &sql, const Params &params)
{
    LongWork::Scope work(QStringLiteral("Чтение реестра"), [this] { interrupt(); });
    connect();
    Statement st(*this, sql, params);
    sqlite3_stmt *s = st.get();
    if (!sqlite3_stmt_readonly(s)) {
        if (!refusal_.isEmpty())
            throw DbError(refusal_);
        ++ownWrites_;
    } // an insert that returns its number, say
    const int n = sqlite3_column_count(s);
    std::vector<ColumnInfo> cols;
    cols.reserve(std::size_t(n));
    for (int c = 0; c < n; ++c) {
        ColumnInfo info;
        info.name = QString::fromUtf8(sqlite3_column_name(s, c));
        const char *decl = sqlite3_column_decltype(s, c);
        info.numeric = decl && QByteArray(decl).toUpper().contains("INT");
        info.readOnly = info.name == RegisterSchema::kNumber;
        info.maxLength = columnLimit(info.name);
        cols.push_back(std::move(info));
    }
    auto snap = std::make_unique<Snapshot>(std::move(cols));
    qint64 rows = 0;
    while (st.step()) {
        if ((++rows & 0xfff) == 0)
            LongWork::setRows(rows);
        snap->beginRow();
        for (int c = 0; c < n; ++c) {
            // The bytes as they stand: asked for as text, SQLite would first
            // copy each value to end it with a NUL. A number comes as its
            // text; only an empty value or memory running out gives no
            // pointer, which the value's type tells apart.
            // Through the value itself, which spares each call the
            // statement's own checks: ten million of them at a million pupils.
            sqlite3_value *value = sqlite3_column_value(s, c);
            const int type = sqlite3_value_type(value);
            if (type == SQLITE_NULL) {
                snap->addCell(nullptr, 0);
                continue;
            }
            const auto *bytes = static_cast<const char *>(sqlite3_value_blob(value));
            if (!bytes) {
                if (type != SQLITE_TEXT && type != SQLITE_BLOB)
                    fail(SQLITE_NOMEM);
                snap->addCell("", 0);
                continue;
            }
            snap->addCell(bytes, std::size_t(sqlite3_value_bytes(value)));
        }
    }
    snap->finishReading();
    return snap;
}

qint64 SqliteEngine::execute(const QString &sql, const Params &params)
{
    LongWork::Scope work(QStringLiteral("Изменение реестра"), [this] { interrupt(); });
    if (!refusal_.isEmpty())
        throw DbError(refusal_);
    connect();
    Statement st(*this, sql, params);
    ++ownWrites_;
    while (st.step()) {
    }
    return sqlite3_changes64(db_);
}

// The insert, prepared once and bound again for every few pupils: a
// statement writing kRows of them at a time, and one for a single pupil for
// those left at the end. Into an empty table the search indexes are made
// afresh at the end, from all the rows at once, which is several times
// faster than keeping them up to date row by row; inside the caller's
// transaction, so they are never missing from the file.
class SqliteEngine::BulkWriter final : public RowWriterInBulk {
public:
    BulkWriter(SqliteEngine &engine, bool withNumber)
        : engine_(engine), one_(engine, RegisterSchema::insertWhole(withNumber), {}, true),
          some_(engine, RegisterSchema::insertWhole(withNumber, kRows), {}, true),
          width_(std::size_t(sqlite3_bind_parameter_count(one_.get())))
    {
        pending_.reserve(width_ * kRows);
        if (sqlite3_get_autocommit(engine_.db_) != 0 ||
            engine_.select(QStringLiteral("select 1 from BD limit 1"), {})->rowCount())
            return;
        const auto indexes = engine_.select(QStringLiteral("select name from sqlite_master where type = 'index' and name like ?"),
                                            {Param::fromText(QStringLiteral("BD: поиск по полю %"))});
        for (std::size_t i = 0; i < indexes->rowCount(); ++i)
            dropped_ << indexes->text(i, 0);
        for (const QString &index : std::as_const(dropped_))
            engine_.execute(QStringLiteral("drop index %1").arg(RegisterSchema::quoteIdentifier(index)), {});
    }

    void add(const Params &values) override
    {
        if (values.size() != width_)
            throw DbError(QStringLiteral("Запросу нужно параметров: %1, передано: %2").arg(width_).arg(values.size()));
        for (const Param &p : values)
            refuseNul(p);
        pending_.insert(pending_.end(), values.begin(), values.end());
        if (pending_.size() == width_ * kRows) {
            write(some_, 0, pending_.size());
            pending_.clear();
        }
    }

    void finish() override
    {
        for (std::size_t from = 0; from < pending_.size(); from += width_)
            write(one_, from, width_);
        pending_.clear();
        if (dropped_.isEmpty())
            return;
        // Each index's rows sorted by a few threads: at ten million pupils
        // that takes a third off the making of the indexes.
        sqlite3_exec(engine_.db_, "pragma threads = 4", nullptr, nullptr, nullptr);
        for (const QString &index : engine_.searchIndexStatements())
            engine_.execute(index, {});
        sqlite3_exec(engine_.db_, "pragma threads = 0", nullptr, nullptr, nullptr);
        dropped_.clear();
    }

private:
    static constexpr std::size_t kRows = 8;

    // Binds pending_[from, from + count) to the statement and runs it. The
    // texts go as UTF-8, one after another in one buffer kept from write to
    // write, bound where they lie until the statement has run.
    void write(Statement &statement, std::size_t from, std::size_t count)
    {
        sqlite3_stmt *s = statement.get();
        sqlite3_reset(s);
        ++engine_.ownWrites_;
        text_.clear();
        ends_.clear();
        for (std::size_t i = from; i < from + count; ++i) {
            const Param &p = pending_[i];
            if (p.kind != Param::Kind::Text)
                continue;
            const qsizetype at = text_.size();
            text_.resize(at + utf8_.requiredSpace(p.text.size()));
            text_.truncate(utf8_.appendToBuffer(text_.data() + at, p.text) - text_.constData());
            ends_.push_back(text_.size());
        }
        std::size_t text = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const Param &p = pending_[from + i];
            const int index = int(i) + 1;
            if (p.kind != Param::Kind::Text) {
                statement.bindValue(index, p);
                continue;
            }
            const qsizetype start = text ? ends_[text - 1] : 0;
            const int rc = sqlite3_bind_text64(s, index, text_.constData() + start, sqlite3_uint64(ends_[text] - start),
                                               SQLITE_STATIC, SQLITE_UTF8);
            if (rc != SQLITE_OK)
                engine_.fail(rc);
            ++text;
        }
        while (statement.step()) {
        }
        sqlite3_clear_bindings(s);
    }

    SqliteEngine &engine_;
    Statement one_;
    Statement some_;
    std::size_t width_;
    Params pending_;
    QStringList dropped_;
    QStringEncoder utf8_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QByteArray text_;
    std::vector<qsizetype> ends_;
};

std::unique_ptr<RowWriterInBulk> SqliteEngine::writeInBulk(bool withNumber)
{
    if (!refusal_.isEmpty())
        throw DbError(refusal_);
    connect();
    return std::make_unique<BulkWriter>(*this, withNumber);
}

std::optional<ChangeStamp> SqliteEngine::changeStamp()
{
    connect();
    Statement version(*this, QStringLiteral("pragma data_version"), {});
    if (!version.step())
        return std::nullopt;
    return ChangeStamp{connection_, sqlite3_column_int64(version.get(), 0), ownWrites_, {}};
}

// SQLite has no function that folds Cyrillic letters, and a chain of
// replace() calls for all of them is deeper than its parser takes. The index
// holds what any SQLite program computes with built-in functions (the
// text's length and its first three characters); the search looks up every
// way those three may be written, then compares the whole text folded by
// the function this engine registers on its connection.
QString SqliteEngine::searchCondition(const QString &quotedColumn) const
{
    QStringList starts;
    for (int i = 0; i < RussianText::kSearchStarts; ++i)
        starts << QStringLiteral("?");
    return QStringLiteral("length(%1) = ? and substr(%1, 1, 3) in (%2) and pupil_register_folded(%1) = ?")
        .arg(RussianText::sqliteSearchedText(quotedColumn), starts.join(QStringLiteral(", ")));
}

Params SqliteEngine::searchValues(const QString &text) const
{
    Params values{Param::fromInteger(text.toUcs4().size())};
    for (const QString &start : RussianText::searchStarts(text))
        values.push_back(Param::fromText(start));
    values.push_back(Param::fromText(RussianText::folded(text)));
    return values;
}

QString SqliteEngine::searchIndexExpression(const QString &quotedColumn) const
{
    return RussianText::sqliteSearchIndex(quotedColumn);
}

// The index gives the rows of each way of writing the first characters
// apart; the table is read in the order of its row numbers, which are the
// pupils' numbers.
bool SqliteEngine::searchKeepsTableOrder() const
{
    return false;
}

QString SqliteEngine::nullSafeEquals(const QString &a, const QString &b) const
{
    return a + QStringLiteral(" is ") + b;
}

void SqliteEngine::fail(int rc) const
{
    // An interrupted statement, or a wait for the file given up, because
    // the user cancelled it.
    if (LongWork::cancelRequested())
        throw LongWork::cancelled();
    throw describeFailure(rc, db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString());
}

QString SqliteEngine::displayName() const
{
    return displayName_.isEmpty() ? QFileInfo(fileName_).fileName() : displayName_;
}

DbError SqliteEngine::describeFailure(int rc, const QString &engineText) const
{
    const QString file = displayName();
    const QFileInfo info(fileName_);
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError(QStringLiteral("Файл «%1» занят другой программой дольше %2 с. Повторите действие позже")
                           .arg(file)
                           .arg(busyTimeoutMs_ / 1000));
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
        // Writing needs a journal beside the file: a folder that cannot be
        // written to stops it as surely as a read-only file does.
        if (::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0 && info.exists())
            return DbError(QStringLiteral("Папка «%1» открыта только для чтения: программа не может записать "
                                          "в неё служебный файл, и изменить реестр «%2» нельзя")
                               .arg(QDir::toNativeSeparators(info.absolutePath()), file),
                           engineText);
        if ((rc & 0xff) == SQLITE_READONLY)
            return DbError(QStringLiteral("Файл «%1» открыт только для чтения: изменить реестр нельзя").arg(file));
        return DbError(QStringLiteral("Не удалось открыть файл «%1»").arg(file), engineText);
    case SQLITE_NOTADB:
        return DbError(QStringLiteral("Файл «%1» не является базой данных реестра учеников").arg(file));
    case SQLITE_CORRUPT:
        return DbError(QStringLiteral("Файл «%1» повреждён").arg(file));
    case SQLITE_FULL:
        return DbError(QStringLiteral("Недостаточно места на диске для записи в файл «%1»").arg(file));
    case SQLITE_IOERR:
        return DbError(QStringLiteral("Ошибка чтения или записи файла «%1»").arg(file), engineText);
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return DbError(QStringLiteral("Нет прав на доступ к файлу «%1»").arg(file));
    case SQLITE_MISMATCH:
        return DbError(QStringLiteral("Значение не является числом"));
    case SQLITE_TOOBIG:
        return DbError(QStringLiteral("Значение слишком длинное"));
    case SQLITE_CONSTRAINT: {
        static const QString check = QStringLiteral("CHECK constraint failed: ");
        if (engineText.startsWith(check)) {
            const QString name = engineText.mid(check.size());
            if (name.startsWith(QStringLiteral("длина: ")))
                return DbError(RegisterSchema::tooLongMessage(name.mid(7), columnLimit(name.mid(7))));
            if (name.startsWith(QStringLiteral("дата: ")))
                return DbError(RegisterSchema::notDateMessage(name.mid(6)));
        }
        return DbError(QStringLiteral("Значение не допускается таблицей"), engineText);
    }
    default:
        break;
    }
    if (engineText.startsWith(QStringLiteral("no such table: ")))
        return DbError(QStringLiteral("В файле «%1» нет таблицы %2: это не реестр учеников").arg(file, engineText.mid(15)));
    if (engineText.startsWith(QStringLiteral("no such column: ")))
        return DbError(QStringLiteral("В таблице нет столбца %1").arg(engineText.mid(16)));
    return DbError(engineText);
}

QString SqliteEngine::schemaSql()
{
    // ДД.ММ.ГГГГ of a day that exists: SQLite moves 31.02 on to March when
    // asked to add nothing, so only a real day comes back unchanged. IS, not
    // =: a month 13 or a day 00 gives NULL, and a CHECK that comes out NULL
    // lets the value in.
    auto isDate = [](const QString &q) {
        const QString iso = QStringLiteral("substr(%1, 7, 4) || '-' || substr(%1, 4, 2) || '-' || substr(%1, 1, 2)").arg(q);
        return QStringLiteral("(%1 GLOB '[0-9][0-9].[0-9][0-9].[0-9][0-9][0-9][0-9]' AND substr(%1, 7, 4) <> '0000' "
                              "AND date(%2, '+0 days') IS %2)")
            .arg(q, iso);
    };
    return RegisterSchema::createTableSql({QStringLiteral("BD"), QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"),
                                           QStringLiteral("TEXT"), QStringLiteral("length"), isDate});
}

void SqliteEngine::createRegister(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw DbError(QStringLiteral("Файл «%1» уже существует; новый реестр не создан").arg(fileName));
        const QFileInfo info(fileName);
        throw fileCreationFailure(info.absolutePath(), info.fileName(), error);
    }
    ::close(fd);
    try {
        createTableIn(fileName);
    } catch (...) {
        QFile::remove(fileName);
        QFile::remove(fileName + QStringLiteral("-journal"));
        throw;
    }
}

void SqliteEngine::createTableIn(const QString &emptyFile, const QString &displayName)
{
    SqliteEngine engine(emptyFile);
    engine.setDisplayName(displayName);
    engine.connect();
    Transaction transaction(engine);
    engine.execute(schemaSql(), {});
    for (const QString &index : engine.searchIndexStatements())
        engine.execute(index, {});
    transaction.commit();
}

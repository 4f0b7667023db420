/*
 * Hands out registers filled with generated pupils for the benchmarks, SQLite files and PostgreSQL
 * databases alike, and builds one only when none that matches is there. Whether one matches is
 * decided by a key hashed from the schema a freshly made empty register reports and from a sample
 * of the generator's pupils. SQLite carries the key in the file name, PostgreSQL in the comment on
 * the table. Both builders put that mark in place only once the rows are written, so an
 * interrupted build is not taken for a whole one. Failures leave as exceptions.
 */
#include "bench/BenchRegisters.h"

#include "data/schema/DbError.h"
#include "data/engines/postgres/PgEngine.h"
#include "data/files/PupilGenerator.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/SqliteEngine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <libpq-fe.h>

#include <cstdio>
#include <memory>

namespace BenchRegisters {

namespace {


// Ten hex digits, 40 bits of the digest: enough to tell schemas apart, and fit for a file name or
// an SQL literal without quoting.
QString shortHash(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().left(10));
}

// The generator's first pupils: a changed generator means other registers.
QByteArray generatorSample()
{
    // Works as a key only while a new generator repeats the same pupils. A change that first shows
    // after the fiftieth pupil leaves the key, and so the registers already built, as they were.
    PupilGenerator gen;
    QByteArray sample;
    for (int i = 0; i < 50; ++i)
        for (const QString &v : gen.next())
            sample += v.toUtf8() + '\t';
    return sample;
}

// Flattens the result row after row into one list; the row boundaries are lost, which is enough
// for hashing.
QStringList rowsOf(Engine &engine, const QString &sql)
{
    QStringList out;
    const auto snap = engine.select(sql, {});
    for (std::size_t r = 0; r < snap->rowCount(); ++r)
        for (int c = 0; c < snap->columnCount(); ++c)
            out << snap->text(r, c);
    return out;
}

// What an empty SQLite register of this program is made of, as the file
// itself tells after the engine has connected to it once.
QString sqliteKey()
{
    // Computed once per process. The engine is declared after the folder, so it is destroyed first
    // and the file is closed before the folder is removed.
    static const QString key = [] {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("probe.sqlite"));
        SqliteEngine::createRegister(file);
        SqliteEngine engine(file);
        engine.connect();
        // The fixed order keeps the hash steady; coalesce covers SQLite's automatic indexes, whose
        // sql is null.
        const QStringList schema = rowsOf(engine, QStringLiteral(
            "select type, name, coalesce(sql, '') from sqlite_master order by type, name"));
        return shortHash(schema.join(u'\n').toUtf8() + generatorSample());
    }();
    return key;
}

// Reads the file through in pieces of 1 MiB and drops the bytes, so that the system's file cache
// holds what it can before anything is timed. A file that won't open is passed over.
void warmUp(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    while (!f.read(1 << 20).isEmpty()) {
    }
}

// Through the engine's bulk writer, as --new-register --demo fills a
// register: its indexes made once at the end, which matters at ten million
// pupils.
void fillSqlite(const QString &file, int n)
{
    SqliteEngine engine(file);
    PupilGenerator::fill(engine, n);
}

// Replaces only the path, which names the database; user, host, port and query parameters stay as
// the server's address gives them.
QString databaseUri(const QString &server, const QString &name)
{
    QUrl url(server);
    url.setPath(u'/' + name);
    return url.toString();
}

void ensureDatabase(const QString &server, const QString &name)
{
    // PostgreSQL has no "create database if not exists", hence the look-up first. The name can't
    // be a parameter in the create statement, so it must hold no double quote.
    PgEngine admin(server);
    if (admin.select(QStringLiteral("select 1 from pg_database where datname = ?"), {Param::fromText(name)})
            ->rowCount() == 0)
        admin.execute(QStringLiteral("create database \"%1\"").arg(name), {});
}

QString postgresKey()
{
    static const QString key = [] {
        const QString uri = databaseUri(postgresServer(), QStringLiteral("pupil_bench_probe"));
        ensureDatabase(postgresServer(), QStringLiteral("pupil_bench_probe"));
        PgEngine engine(uri);
        // A run stopped before the drop below may have left its table in the probe database.
        engine.execute(QStringLiteral("drop table if exists \"BD\""), {});
        PgEngine::createRegister(uri);
        QStringList schema = rowsOf(engine, QStringLiteral(
            "select indexdef from pg_indexes where tablename = 'BD' and schemaname = current_schema() "
            "order by indexdef"));
        schema += rowsOf(engine, QStringLiteral(
            "select column_name, data_type, coalesce(collation_name, '') from information_schema.columns "
            "where table_name = 'BD' and table_schema = current_schema() order by ordinal_position"));
        engine.execute(QStringLiteral("drop table \"BD\""), {});
        return shortHash(PgEngine::schemaSql().toUtf8() + schema.join(u'\n').toUtf8() + generatorSample());
    }();
    return key;
}

struct PgConnDeleter {
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct PgResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgConnPtr = std::unique_ptr<PGconn, PgConnDeleter>;
using PgResultPtr = std::unique_ptr<PGresult, PgResultDeleter>;

// Throws unless the server answers with the expected status: a plain command ends in
// PGRES_COMMAND_OK, while "copy from stdin" answers PGRES_COPY_IN and then waits for data.
void pgCommand(PGconn *conn, const char *sql, ExecStatusType expected = PGRES_COMMAND_OK)
{
    PgResultPtr r(PQexec(conn, sql));
    if (PQresultStatus(r.get()) != expected)
        throw DbError(QStringLiteral("Не удалось заполнить реестр на сервере: ")
                      + QString::fromUtf8(PQerrorMessage(conn)).trimmed());
}

// In COPY's text format a tab ends a field and a newline ends a row, so both are escaped. Doubling
// the backslash also keeps a value of \N from being read as null. Going byte by byte is sound in
// UTF-8, where no byte of a multibyte character equals an ASCII one.
void appendCopyField(QByteArray &line, const QByteArray &value)
{
    for (char ch : value) {
        switch (ch) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += ch;
        }
    }
}

// COPY: the way a server takes a million rows in seconds rather than
// minutes of single inserts.
void fillPostgres(const QString &uri, int n, const QString &mark)
{
    const QByteArray dsn = uri.toUtf8();
    // The final 1 lets dbname hold a whole URI. client_encoding comes after it and so wins over an
    // encoding named in the URI; the rows are sent as UTF-8.
    const char *keys[] = {"dbname", "client_encoding", nullptr};
    const char *values[] = {dsn.constData(), "UTF8", nullptr};
    PgConnPtr conn(PQconnectdbParams(keys, values, 1));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw DbError(QString::fromUtf8(PQerrorMessage(conn.get())).trimmed());
    // Rows and mark share one transaction: an exception closes the connection, the server rolls
    // back, and the table is left without a mark, to be rebuilt next time.
    pgCommand(conn.get(), "begin");
    QStringList columns;
    // Values are sent by position, so these columns must match the generator's fields in number
    // and order.
    for (const RegisterSchema::Column &c : RegisterSchema::typedColumns())
        columns << RegisterSchema::quoteIdentifier(c.name);
    const QByteArray copy = QStringLiteral("copy %1 (%2) from stdin")
                                .arg(RegisterSchema::quoteIdentifier(RegisterSchema::kTable), columns.join(u", "))
                                .toUtf8();
    pgCommand(conn.get(), copy.constData(), PGRES_COPY_IN);
    PupilGenerator gen;
    QByteArray chunk;
    for (int i = 0; i < n; ++i) {
        const PupilGenerator::Pupil p = gen.next();
        for (std::size_t c = 0; c < p.size(); ++c) {
            if (c)
                chunk += '\t';
            appendCopyField(chunk, p[c].toUtf8());
        }
        chunk += '\n';
        // Sent whenever more than 1 MiB has gathered, and after the last pupil whatever its size.
        if (chunk.size() > (1 << 20) || i + 1 == n) {
            if (PQputCopyData(conn.get(), chunk.constData(), int(chunk.size())) != 1)
                throw DbError(QString::fromUtf8(PQerrorMessage(conn.get())).trimmed());
            chunk.clear();
        }
    }
    if (PQputCopyEnd(conn.get(), nullptr) != 1)
        throw DbError(QString::fromUtf8(PQerrorMessage(conn.get())).trimmed());
    // Ending the copy only hands over the data; whether the server took the rows shows in this
    // result. The rest must be read until null before the connection accepts another command.
    PgResultPtr done(PQgetResult(conn.get()));
    if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
        throw DbError(QString::fromUtf8(PQerrorMessage(conn.get())).trimmed());
    while (PGresult *more = PQgetResult(conn.get()))
        PQclear(more);
    // The mark stands in a quoted literal unescaped, so it must contain no single quote.
    const QByteArray comment = "comment on table \"BD\" is '" + mark.toUtf8() + "'";
    pgCommand(conn.get(), comment.constData());
    pgCommand(conn.get(), "commit");
    // Vacuum can't run inside a transaction, so it follows the commit.
    pgCommand(conn.get(), "vacuum analyze \"BD\"");
}

} // namespace

// For example, "1000, abc,50000" gives 1000 and 50000, with a message about the middle part. Zero
// and negative numbers are left out too, so the result can be empty.
std::vector<int> sizes()
{
    const QString env = qEnvironmentVariable("PUPIL_BENCH_SIZES");
    if (env.trimmed().isEmpty())
        return {1000, 100000, 1000000};
    std::vector<int> out;
    for (const QString &part : env.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (ok && n > 0)
            out.push_back(n);
        else
            std::fprintf(stderr, "PUPIL_BENCH_SIZES: «%s» is no number of pupils, left out\n", qPrintable(part));
    }
    return out;
}

QString dataFolder()
{
    const QString env = qEnvironmentVariable("PUPIL_BENCH_DATA");
    return env.isEmpty() ? QStringLiteral(PUPIL_BENCH_DATA_DIR) : env;
}

QString sqlite(int n)
{
    const QDir dir(dataFolder());
    if (!dir.mkpath(QStringLiteral(".")))
        throw DbError(QStringLiteral("Не удалось создать папку «%1»").arg(dir.path()));
    // The closing hyphen keeps the sizes apart: "register-1000-*" doesn't match a file of 10000
    // pupils.
    const QString prefix = QStringLiteral("register-%1-").arg(n);
    const QString file = dir.filePath(prefix + sqliteKey() + QStringLiteral(".sqlite"));
    if (!QFile::exists(file)) {
        // Registers of the same size made by an earlier schema are of no
        // more use.
        for (const QString &old : dir.entryList({prefix + QStringLiteral("*")}, QDir::Files))
            QFile::remove(dir.filePath(old));
        std::fprintf(stderr, "building an SQLite register of %d pupils in %s\n", n, qPrintable(dir.path()));
        // A journal left by a stopped build would be taken by SQLite as belonging to the new file
        // of that name, so it goes too.
        const QString part = file + QStringLiteral(".part");
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
        try {
            SqliteEngine::createRegister(part);
            fillSqlite(part, n);
        } catch (...) {
            QFile::remove(part);
            throw;
        }
        // Only a whole register gets its name, so a run stopped half way
        // builds it again next time.
        if (!QFile::rename(part, file))
            throw DbError(QStringLiteral("Не удалось переименовать «%1»").arg(part));
    }
    warmUp(file);
    return file;
}

QString postgresServer()
{
    return qEnvironmentVariable("PUPIL_TEST_PG_URI");
}

// Makes sure the database exists but creates no table in it.
QString postgresDatabase(const QString &name)
{
    const QString server = postgresServer();
    if (server.isEmpty())
        throw DbError(QStringLiteral("PUPIL_TEST_PG_URI names no server"));
    ensureDatabase(server, name);
    return databaseUri(server, name);
}

QString postgres(int n)
{
    const QString server = postgresServer();
    if (server.isEmpty())
        throw DbError(QStringLiteral("PUPIL_TEST_PG_URI names no server"));
    const QString name = QStringLiteral("pupil_bench_%1").arg(n);
    ensureDatabase(server, name);
    const QString uri = databaseUri(server, name);
    const QString mark = QStringLiteral("pupil-bench %1 pupils, %2").arg(n).arg(postgresKey());
    PgEngine engine(uri);
    // No table gives no row and a table without a comment gives an empty text; either way the
    // register is built anew.
    const auto found = engine.select(
        QStringLiteral("select coalesce(obj_description(c.oid, 'pg_class'), '') from pg_class c "
                       "join pg_namespace s on s.oid = c.relnamespace "
                       "where c.relname = 'BD' and s.nspname = current_schema()"),
        {});
    if (found->rowCount() == 1 && found->text(0, 0) == mark)
        return uri;
    std::fprintf(stderr, "building a PostgreSQL register of %d pupils in database %s\n", n, qPrintable(name));
    engine.execute(QStringLiteral("drop table if exists \"BD\""), {});
    engine.disconnect();
    PgEngine::createRegister(uri);
    fillPostgres(uri, n, mark);
    return uri;
}

} // namespace BenchRegisters

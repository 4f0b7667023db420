/*
 * Implements RawClient over SQLite's C API and over libpq, so both engines are driven through the
 * same calls. A caller has statement() shape the SQL once and passes that text to read, write or
 * firstValue, which run it afresh each time. SQLite hands over rows one at a time as the loop
 * steps, while libpq has the whole result in memory before its first value is read. A statement
 * that fails ends in a DbError with the engine's own message.
 */
#include "bench/RawClient.h"

#include "data/schema/DbError.h"
#include "data/engines/postgres/PgDialect.h"
#include "data/engines/sqlite/SqliteEngine.h"

#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

class RawSqlite final : public RawClient {
public:
    explicit RawSqlite(const QString &file) : engine_(file)
    {
        engine_.connect();
        db_ = engine_.handle();
    }

    QByteArray statement(const QString &sql) const override { return sql.toUtf8(); }

    // A keepColumn of -1 matches no column, so kept may then be null; the index of a result column
    // appends one entry per row.
    std::size_t read(const QByteArray &statement, const Values &values, int keepColumn, Column *kept) override
    {
        Stmt st(*this, statement, values);
        const int n = sqlite3_column_count(st.get());
        std::size_t bytes = 0;
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            // Each value's bytes as they stand, the cheapest way the C API
            // gives them: through the value (the column calls check the
            // statement each time), not as text (SQLite would first copy
            // the value to end it with a NUL).
            for (int c = 0; c < n; ++c) {
                sqlite3_value *value = sqlite3_column_value(st.get(), c);
                // The type is asked before the blob and the size after it, because reading a
                // number as bytes converts the value to text and may change both.
                const bool null = sqlite3_value_type(value) == SQLITE_NULL;
                const auto *data = null ? nullptr : static_cast<const char *>(sqlite3_value_blob(value));
                const int size = null ? 0 : sqlite3_value_bytes(value);
                // Adding the first byte makes the loop touch the data itself, not just its length:
                // "7Б" adds 3 for its size and 55 for the 7, so 58.
                if (data && size > 0)
                    bytes += std::size_t(size) + std::size_t(static_cast<unsigned char>(data[0]));
                // SQLite gives a null pointer for an empty blob; it is kept as an empty string,
                // apart from NULL.
                if (c == keepColumn)
                    kept->push_back(null ? std::nullopt : std::optional<std::string>(std::string(data ? data : "", std::size_t(size))));
            }
        }
        if (rc != SQLITE_DONE)
            fail();
        return bytes;
    }

    void write(const QByteArray &statement, const Values &values) override
    {
        Stmt st(*this, statement, values);
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            fail();
    }

    QByteArray firstValue(const QByteArray &statement, const Values &values) override
    {
        Stmt st(*this, statement, values);
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE)
            return {};
        if (rc != SQLITE_ROW)
            fail();
        // A NULL comes back empty, like a missing row, so highestNumber() gives 0 for a register
        // without pupils.
        return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 0)),
                          sqlite3_column_bytes(st.get(), 0));
    }

private:
    [[noreturn]] void fail() const { throw DbError(QString::fromUtf8(sqlite3_errmsg(db_))); }

    // Holds a prepared statement for one call and finalizes it also when fail() throws partway
    // through the rows.
    class Stmt {
    public:
        Stmt(const RawSqlite &client, const QByteArray &sql, const Values &values)
        {
            if (sqlite3_prepare_v2(client.db_, sql.constData(), int(sql.size()), &st_, nullptr) != SQLITE_OK)
                client.fail();
            for (int i = 0; i < int(values.size()); ++i) {
                const Value &v = values[std::size_t(i)];
                // Markers count from 1. SQLITE_STATIC means SQLite does not copy the text, so
                // values must outlive the Stmt, as the callers' arguments do.
                const int rc = v.isInteger ? sqlite3_bind_int64(st_, i + 1, v.integer)
                                           : sqlite3_bind_text(st_, i + 1, v.text.constData(), int(v.text.size()),
                                                               SQLITE_STATIC);
                if (rc != SQLITE_OK) {
                    // The destructor does not run when a constructor throws, so the statement is
                    // finalized here.
                    sqlite3_finalize(st_);
                    client.fail();
                }
            }
        }
        ~Stmt() { sqlite3_finalize(st_); }
        Stmt(const Stmt &) = delete;
        Stmt &operator=(const Stmt &) = delete;
        sqlite3_stmt *get() const { return st_; }

    private:
        sqlite3_stmt *st_ = nullptr;
    };

    SqliteEngine engine_;
    // Borrowed from engine_, which opened it; this class does not close it.
    sqlite3 *db_ = nullptr;
};

class RawPostgres final : public RawClient {
public:
    explicit RawPostgres(const QString &uri)
    {
        const QByteArray dsn = uri.toUtf8();
        const char *keys[] = {"dbname", "client_encoding", nullptr};
        const char *vals[] = {dsn.constData(), "UTF8", nullptr};
        // The final 1 lets dbname hold a whole connection URI, and client_encoding, coming after
        // it, wins over one named in the URI.
        conn_ = PQconnectdbParams(keys, vals, 1);
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The message belongs to the connection, so it is copied before PQfinish, which a
            // failed connection needs as well.
            const QString why = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
            PQfinish(conn_);
            throw DbError(why);
        }
    }
    ~RawPostgres() override { PQfinish(conn_); }
    RawPostgres(const RawPostgres &) = delete;
    RawPostgres &operator=(const RawPostgres &) = delete;

    QByteArray statement(const QString &sql) const override { return toPostgresStatement(sql).toUtf8(); }

    std::size_t read(const QByteArray &statement, const Values &values, int keepColumn, Column *kept) override
    {
        PGresult *res = run(statement, values, PGRES_TUPLES_OK);
        const int rows = PQntuples(res);
        const int cols = PQnfields(res);
        std::size_t bytes = 0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const char *text = PQgetvalue(res, r, c);
                const int size = PQgetlength(res, r, c);
                if (size > 0)
                    bytes += std::size_t(size) + std::size_t(static_cast<unsigned char>(text[0]));
                // libpq gives NULL as an empty string too, so only PQgetisnull tells the two
                // apart.
                if (c == keepColumn)
                    kept->push_back(PQgetisnull(res, r, c) ? std::nullopt
                                                           : std::optional<std::string>(std::string(text, std::size_t(size))));
            }
        }
        PQclear(res);
        return bytes;
    }

    void write(const QByteArray &statement, const Values &values) override
    {
        PQclear(run(statement, values, PGRES_COMMAND_OK));
    }

    QByteArray firstValue(const QByteArray &statement, const Values &values) override
    {
        PGresult *res = run(statement, values, PGRES_TUPLES_OK);
        QByteArray v;
        if (PQntuples(res) > 0 && PQnfields(res) > 0)
            v = QByteArray(PQgetvalue(res, 0, 0), PQgetlength(res, 0, 0));
        PQclear(res);
        return v;
    }

private:
    // The result belongs to the caller, who has to PQclear it; one with a status other than
    // expected is cleared here before the throw.
    PGresult *run(const QByteArray &statement, const Values &values, ExecStatusType expected)
    {
        PGresult *res = nullptr;
        if (values.empty()) {
            res = PQexec(conn_, statement.constData());
        } else {
            // pointers borrows from texts, so both must live until PQexecParams returns. Integers
            // go as decimal text, and the server infers each marker's type.
            std::vector<QByteArray> texts;
            std::vector<const char *> pointers;
            texts.reserve(values.size());
            for (const Value &v : values)
                texts.push_back(v.isInteger ? QByteArray::number(v.integer) : v.text);
            for (const QByteArray &t : texts)
                pointers.push_back(t.constData());
            res = PQexecParams(conn_, statement.constData(), int(values.size()), nullptr, pointers.data(), nullptr,
                               nullptr, 0);
        }
        if (PQresultStatus(res) != expected) {
            const QString why = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
            PQclear(res);
            throw DbError(why);
        }
        return res;
    }

    PGconn *conn_ = nullptr;
};

} // namespace

std::unique_ptr<RawClient> rawSqlite(const QString &file)
{
    return std::make_unique<RawSqlite>(file);
}

std::unique_ptr<RawClient> rawPostgres(const QString &uri)
{
    return std::make_unique<RawPostgres>(uri);
}

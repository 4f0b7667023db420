#pragma once

#include "data/engines/sqlite/SqliteEngine.h"
#include "data/schema/DbError.h"
#include "data/schema/Param.h"

#include <QChar>
#include <sqlite3.h>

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

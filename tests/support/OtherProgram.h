#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <sqlite3.h>

// Another program working on the same register file through its own raw
// SQLite connection. It shares no code with the program's engine, so what
// it reads back is what the file really holds, and what it writes is a
// change the program did not make.
class OtherProgram {
public:
    explicit OtherProgram(const QString &file)
    {
        const QByteArray path = file.toUtf8();
        if (sqlite3_open_v2(path.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            error_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~OtherProgram() { sqlite3_close(db_); }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    bool isOpen() const { return db_ != nullptr; }
    QString error() const { return error_; }

    // Runs a statement with values bound in order (an invalid QVariant
    // binds NULL); false with error() set when SQLite refuses.
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        bool ok = true;
        forEachRow(sql, values, [](sqlite3_stmt *) {}, ok);
        return ok;
    }

    // The rows of a query: NULL as an invalid QVariant, anything else as
    // its text, so that NULL and '' stay apart in comparisons.
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {})
    {
        QList<QVariantList> out;
        bool ok = true;
        forEachRow(sql, values, [&out](sqlite3_stmt *s) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                if (sqlite3_column_type(s, c) == SQLITE_NULL)
                    row << QVariant();
                else
                    row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)),
                                             sqlite3_column_bytes(s, c));
            }
            out << row;
        }, ok);
        return out;
    }

    // One value of a query, e.g. a count.
    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        const QList<QVariantList> r = rows(sql, values);
        return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
    }

private:
    template <typename F>
    void forEachRow(const QString &sql, const QVariantList &values, F &&onRow, bool &ok)
    {
        ok = false;
        if (!db_)
            return;
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &s, nullptr) != SQLITE_OK) {
            error_ = QString::fromUtf8(sqlite3_errmsg(db_));
            return;
        }
        for (int i = 0; i < values.size(); ++i) {
            if (!values[i].isValid()) {
                sqlite3_bind_null(s, i + 1);
            } else {
                const QByteArray v = values[i].toString().toUtf8();
                sqlite3_bind_text(s, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            }
        }
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            onRow(s);
        if (rc != SQLITE_DONE)
            error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(s);
        ok = rc == SQLITE_DONE;
    }

    sqlite3 *db_ = nullptr;
    QString error_;
};

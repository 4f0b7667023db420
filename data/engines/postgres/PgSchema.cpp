// The register's table on a PostgreSQL server: the statement that makes it,
// the check on connecting that table BD is a register's own (its columns,
// the sizes its rules set, what this login may do to it), and the removal
// of the change counter earlier versions kept beside it.

#include "data/engines/postgres/PgEngine.h"
#include "data/engines/postgres/PgResult.h"
#include "data/engines/Transaction.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

#include <QRegularExpression>
#include <map>
#include <vector>

void PgEngine::readTable()
{
    const QString table = QStringLiteral("to_regclass(%1)").arg(QStringLiteral("'\"BD\"'"));
    Result cols = run(QStringLiteral("select attname, format_type(atttypid, atttypmod), attidentity <> '' or "
                                     "coalesce(pg_get_expr(adbin, adrelid) like 'nextval(%', false) "
                                     "from pg_attribute left join pg_attrdef on adrelid = attrelid and adnum = attnum "
                                     "where attrelid = %1 and attnum > 0 and not attisdropped order by attnum")
                          .arg(table),
                      {});
    PGresult *c = cols.res.get();
    if (PQntuples(c) == 0) {
        forgetTable();
        return;
    }
    std::vector<TableColumn> columns;
    for (int r = 0; r < PQntuples(c); ++r) {
        const QString type = fromUtf8(PQgetvalue(c, r, 1));
        const bool text = type == u"text" || type.startsWith(QStringLiteral("character"));
        const bool integer = type == u"bigint" || type == u"integer" || type == u"smallint";
        columns.push_back({fromUtf8(PQgetvalue(c, r, 0)), text, integer && fromUtf8(PQgetvalue(c, r, 2)) == u"t"});
    }
    // The sizes as the table's own rules set them: "длина: X" CHECK
    // (char_length("X") <= N).
    Result checks = run(QStringLiteral("select conname, pg_get_constraintdef(oid) from pg_constraint "
                                       "where conrelid = %1 and contype = 'c' and conname like 'длина: %'")
                            .arg(table),
                        {});
    static const QRegularExpression rule(QStringLiteral(R"re(char_length\(\(?"?([^")]+)"?\)?(?:::text)?\)\s*<=\s*(\d+))re"));
    std::map<QString, int> limits;
    for (int r = 0; r < PQntuples(checks.res.get()); ++r) {
        const QString column = fromUtf8(PQgetvalue(checks.res.get(), r, 0)).mid(7);
        const QRegularExpressionMatch m = rule.match(fromUtf8(PQgetvalue(checks.res.get(), r, 1)));
        if (m.hasMatch() && m.captured(1) == column)
            limits[column] = m.captured(2).toInt();
    }
    acceptTable(columns, std::move(limits), QStringLiteral("базе данных сервера %1").arg(serverName()));
    // Who this login is, what it may do to BD, whether it owns a change
    // counter an earlier version left, and the sequence that numbers the
    // pupils: asked in one go.
    Result login = run(QStringLiteral("select current_user, has_table_privilege(c.oid, 'INSERT, UPDATE, DELETE'), "
                                      "pg_catalog.pg_has_role(c.relowner, 'USAGE') and "
                                      "(to_regclass('\"BD: изменения\"') is not null "
                                      "or to_regprocedure('\"BD: изменение\"()') is not null "
                                      "or exists (select 1 from pg_catalog.pg_trigger where tgrelid = c.oid "
                                      "and tgname = 'BD: изменение')), "
                                      "coalesce((select s.relname from pg_catalog.pg_class s "
                                      "where s.oid = pg_get_serial_sequence('\"BD\"', '№')::regclass), '') "
                                      "from pg_catalog.pg_class c where c.oid = %1")
                           .arg(table),
                       {});
    login_ = fromUtf8(PQgetvalue(login.res.get(), 0, 0));
    mayWrite_ = fromUtf8(PQgetvalue(login.res.get(), 0, 1)) == u"t";
    sequence_ = fromUtf8(PQgetvalue(login.res.get(), 0, 3));
    if (fromUtf8(PQgetvalue(login.res.get(), 0, 2)) == u"t")
        removeOldChangeCounter();
}

void PgEngine::requireRights(const std::vector<Right> &rights)
{
    connect();
    // What the server says this login may do, whoever granted it (a role
    // the login is a member of included); the lock a command takes to hold
    // off the other desks is allowed by any of UPDATE, DELETE and TRUNCATE.
    const auto has = select(QStringLiteral("select has_table_privilege(t, 'INSERT'), has_table_privilege(t, 'DELETE'), "
                                           "has_table_privilege(t, 'UPDATE, DELETE, TRUNCATE'), "
                                           "s is null or has_sequence_privilege(s, 'UPDATE') "
                                           "from (select to_regclass(?) t, "
                                           "pg_get_serial_sequence(?, ?)::regclass s) q"),
                            {Param::fromText(QStringLiteral("\"BD\"")), Param::fromText(QStringLiteral("\"BD\"")),
                             Param::fromText(RegisterSchema::kNumber)});
    const QString table = RegisterSchema::quoteIdentifier(RegisterSchema::kTable);
    const QString sequence = RegisterSchema::quoteIdentifier(sequence_);
    QStringList missing, grants;
    for (const Right right : rights) {
        struct Asked {
            int column;       // of the answer above
            QString what;     // the right and its object, as the message names them
            QString granted;  // what GRANT gives it
        };
        const Asked asked = [&]() -> Asked {
            switch (right) {
            case Right::Insert:
                return {0, QStringLiteral("INSERT на таблицу ") + table, QStringLiteral("INSERT ON ") + table};
            case Right::Delete:
                return {1, QStringLiteral("DELETE на таблицу ") + table, QStringLiteral("DELETE ON ") + table};
            case Right::HoldOffWriters:
                return {2, QStringLiteral("UPDATE (или DELETE, TRUNCATE) на таблицу ") + table,
                        QStringLiteral("UPDATE ON ") + table};
            case Right::MoveNumbering:
                break;
            }
            return {3, QStringLiteral("UPDATE на последовательность ") + sequence,
                    QStringLiteral("UPDATE ON SEQUENCE ") + sequence};
        }();
        if (has->rowCount() == 1 && has->text(0, asked.column) == u"t")
            continue;
        missing << asked.what;
        grants << QStringLiteral("GRANT %1 TO %2;").arg(asked.granted, RegisterSchema::quoteIdentifier(login_));
    }
    if (missing.isEmpty())
        return;
    const QString listed = missing.size() == 1 ? missing.first()
                                               : missing.mid(0, missing.size() - 1).join(QStringLiteral(", ")) +
                                                     QStringLiteral(" и ") + missing.last();
    throw DbError(QStringLiteral("У пользователя «%1» нет %2 %3 на сервере %4")
                      .arg(login_, missing.size() == 1 ? QStringLiteral("права") : QStringLiteral("прав"), listed,
                           serverName()),
                  QStringLiteral("Права даёт владелец таблицы BD:\n") + grants.join(u'\n'));
}

QStringList PgEngine::oldChangeCounterRemoval()
{
    return {
        QStringLiteral("drop trigger if exists \"BD: изменение\" on \"BD\""),
        QStringLiteral("drop function if exists \"BD: изменение\"()"),
        QStringLiteral("drop table if exists \"BD: изменения\""),
    };
}

void PgEngine::removeOldChangeCounter()
{
    // Earlier versions counted the changes of BD in a table bumped by a
    // trigger, which ran with every writer's rights (so a login with rights
    // on BD alone could not write), made every writer wait for the one row
    // of the count, and told nothing while the trigger did not fire. The
    // owner of BD removes it; any other login reads as usual, and a write
    // the old trigger refuses says who must connect.
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
        return;
    try {
        Transaction transaction(*this);
        for (const QString &statement : oldChangeCounterRemoval())
            run(statement, {});
        transaction.commit();
    } catch (const DbError &e) {
        // Another desk busy with BD holds it for longer than a lock is
        // waited for: the next connection tries again.
        if (e.kind() != DbError::Kind::Refused)
            throw;
    }
}

QString PgEngine::schemaSql()
{
    // ДД.ММ.ГГГГ of a day that exists, worked out without casts that would
    // fail instead of answering no.
    auto isDate = [](const QString &q) {
        const QString d = QStringLiteral("substr(%1, 1, 2)::int").arg(q);
        const QString m = QStringLiteral("substr(%1, 4, 2)::int").arg(q);
        const QString y = QStringLiteral("substr(%1, 7, 4)::int").arg(q);
        return QStringLiteral("CASE WHEN %1 ~ '^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}$' "
                              "THEN %4 >= 1 AND %3 BETWEEN 1 AND 12 AND %2 BETWEEN 1 AND CASE "
                              "WHEN %3 IN (4, 6, 9, 11) THEN 30 "
                              "WHEN %3 = 2 THEN CASE WHEN (%4 % 4 = 0 AND %4 % 100 <> 0) OR %4 % 400 = 0 THEN 29 ELSE 28 END "
                              "ELSE 31 END ELSE false END")
            .arg(q, d, m, y);
    };
    return RegisterSchema::createTableSql({QStringLiteral("\"BD\""),
                                           QStringLiteral("bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"),
                                           QStringLiteral("text"), QStringLiteral("char_length"), isDate});
}

void PgEngine::createRegister(const QString &uri, AskPassword prompt)
{
    PgEngine engine(uri, std::move(prompt));
    engine.connect();
    const auto exists = engine.select(QStringLiteral("select 1 from pg_catalog.pg_tables where tablename = 'BD' "
                                                     "and schemaname = current_schema()"),
                                      {});
    if (exists->rowCount() > 0)
        throw DbError(QStringLiteral("На сервере %1 уже есть таблица BD; новый реестр не создан").arg(engine.serverName()));
    Transaction transaction(engine);
    engine.execute(schemaSql(), {});
    for (const QString &index : engine.searchIndexStatements())
        engine.execute(index, {});
    transaction.commit();
}

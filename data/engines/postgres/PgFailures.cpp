/*
 * Turns a failed statement into a DbError in the user's language. describe() first settles whether
 * the connection is still there, then gathers the server's fields into a Said and lets the first
 * rule in kRules whose code fits write the message. The server's own text goes along as the detail
 * where a rule words the message itself, and becomes the message where none does.
 */
#include "data/engines/postgres/PgFailures.h"
#include "data/engines/Engine.h"
#include "data/engines/postgres/PgEngine.h"
#include "data/engines/postgres/PgResult.h"

#include <QStringList>
#include <algorithm>
#include <iterator>

namespace {

using PgFailures::Context;

// One failure as the server told it.
struct Said {
    // A reference to the caller's context, and res is not owned: a Said is good only during the
    // describe() call that builds it.
    const Context &context;
    PGresult *res;
    QString primary;    // the server's own message
    QString constraint; // the rule of the table it broke, if any
};

// Shared by a connection found broken before any result is read and by the SQLSTATEs that announce
// its end, so both read the same and carry the same kind.
DbError lost(const QString &server, const QString &said)
{
    return DbError(QStringLiteral("Связь с сервером %1 потеряна; следующее действие подключится заново").arg(server),
                   said, DbError::Kind::ConnectionLost);
}

// A failure no rule below tells of: the server's own words.
DbError asSaid(const Said &s)
{
    // Without a primary message the result's full error text is used instead.
    return DbError(s.primary.isEmpty() ? cleanFailureText(fromUtf8(PQresultErrorMessage(s.res)).trimmed()) : s.primary);
}

DbError ruleBroken(const Said &s)
{
    // The engine words the rules it knows by constraint name; for others the server's own message
    // stands.
    return s.context.engine.brokenRule(s.constraint).value_or(asSaid(s));
}

DbError numberTaken(const Said &s)
{
    return DbError(QStringLiteral("Запись с таким номером уже есть на сервере %1").arg(s.context.server), s.primary);
}

DbError noTable(const Said &s)
{
    return DbError(QStringLiteral("На сервере %1 нет таблицы BD: это не реестр учеников").arg(s.context.server),
                   s.primary);
}

DbError notAllowed(const Said &s)
{
    const QString &server = s.context.server;
    // Tested before the rights: this text marks a refusal by the old change counter, which says
    // nothing of what the login may do. The commands that remove the counter are put ahead of the
    // server's words in the details.
    if (s.primary.contains(QStringLiteral("BD: изменения")))
        return DbError(QStringLiteral("Изменить реестр на сервере %1 не даёт счётчик изменений прежней версии "
                                      "программы: владелец таблицы BD должен один раз подключиться к серверу "
                                      "этой версией, и счётчик будет удалён (или выполнить команды из "
                                      "подробностей)")
                           .arg(server),
                       PgEngine::oldChangeCounterRemoval().join(QStringLiteral(";\n")) + QStringLiteral(";\n\n") +
                           s.primary);
    // A login that may only read is told so outright; one that may write lacks the right to this
    // particular action only.
    if (!s.context.mayWrite)
        return DbError(QStringLiteral("Пользователь «%1» может только читать реестр на сервере %2: добавлять, "
                                      "изменять и удалять учеников ему нельзя")
                           .arg(s.context.login, server),
                       s.primary);
    return DbError(QStringLiteral("У пользователя «%1» нет прав на это действие на сервере %2").arg(s.context.login, server),
                   s.primary);
}

DbError rowBusy(const Said &s)
{
    // The 5 s repeat the lock_timeout that PgEngine::connect sets; change the two together.
    return DbError(QStringLiteral("Запись занята другой программой дольше 5 с. Повторите действие позже"), s.primary);
}

DbError notNumber(const Said &s)
{
    return DbError(QStringLiteral("Значение не является числом"), s.primary);
}

DbError connectionLost(const Said &s)
{
    return lost(s.context.server, s.primary);
}

DbError standby(const Said &s)
{
    return DbError(QStringLiteral("Сервер %1 открыт только для чтения (это резервный сервер): добавлять, изменять "
                                  "и удалять учеников здесь нельзя")
                       .arg(s.context.server),
                   s.primary);
}

struct Rule {
    // Compared as a prefix: "08" takes 08006 as well as 08001, and "57P" takes 57P01 but not
    // 57014, a cancelled statement. An entry shorter than a full code must stand after any longer
    // one it would cover.
    const char *code; // an SQLSTATE, or the first characters of a class of them
    DbError (*tell)(const Said &);
};

// The first rule whose code the failure's SQLSTATE begins with tells.
const Rule kRules[] = {
    {"23514", ruleBroken},     // check_violation
    {"23505", numberTaken},    // unique_violation
    {"42P01", noTable},        // undefined_table
    {"42501", notAllowed},     // insufficient_privilege
    {"55P03", rowBusy},        // lock_not_available
    {"40P01", rowBusy},        // deadlock_detected
    {"22P02", notNumber},      // invalid_text_representation
    {"08", connectionLost},    // connection exceptions
    {"57P", connectionLost},   // the server shutting down or gone
    {"25006", standby},        // read_only_sql_transaction
};

} // namespace

DbError PgFailures::describe(PGconn *conn, PGresult *res, const Context &context)
{
    // A null result means the statement was not sent or gave no answer. On a broken connection the
    // result is passed over even if there is one, and the connection's own message is used.
    if (!res || PQstatus(conn) != CONNECTION_OK)
        return lost(context.server, cleanFailureText(fromUtf8(PQerrorMessage(conn)).trimmed()));
    const QString state = fromUtf8(PQresultErrorField(res, PG_DIAG_SQLSTATE));
    const Said said{context, res, cleanFailureText(fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY))),
                    fromUtf8(PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME))};
    // The order of the table decides between codes that both fit; a state that fits none ends in
    // asSaid().
    const auto rule = std::find_if(std::begin(kRules), std::end(kRules),
                                   [&](const Rule &r) { return state.startsWith(QLatin1String(r.code)); });
    return rule == std::end(kRules) ? asSaid(said) : rule->tell(said);
}

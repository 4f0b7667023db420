#include "data/engines/postgres/PgFailures.h"
#include "data/engines/Engine.h"
#include "data/engines/postgres/PgEngine.h"
#include "data/engines/postgres/PgResult.h"
#include "data/schema/RegisterSchema.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <iterator>

namespace {

using PgFailures::Context;

// One failure as the server told it.
struct Said {
    const Context &context;
    PGresult *res;
    QString primary;    // the server's own message
    QString constraint; // the rule of the table it broke, if any
    QString where;      // what the server was doing when it failed, if it said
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

// Which of the register's objects a refused right was on, as the message
// names it («таблицу "BD"»), when the server's words name one; empty when
// they name none, or another. The server words its messages in its own
// language, but names the object as it is called ("permission denied for
// sequence BD_№_seq", "нет доступа к последовательности BD_№_seq"), so the
// names are looked for and nothing else.
QString objectRefused(const Said &s)
{
    const auto named = [&s](const QString &name) {
        // The name as a word of its own: "BD" neither in "BD_№_seq" nor in
        // the old change counter "BD: изменения".
        const QRegularExpression word(QStringLiteral("(?<![\\w\"])\"?%1\"?(?![\\w:])")
                                          .arg(QRegularExpression::escape(name)),
                                      QRegularExpression::UseUnicodePropertiesOption);
        return !name.isEmpty() && word.match(s.primary).hasMatch();
    };
    if (named(s.context.sequence))
        return QStringLiteral("последовательность ") + RegisterSchema::quoteIdentifier(s.context.sequence);
    if (named(RegisterSchema::kTable))
        return QStringLiteral("таблицу ") + RegisterSchema::quoteIdentifier(RegisterSchema::kTable);
    return {};
}

DbError notAllowed(const Said &s)
{
    const QString &server = s.context.server;
    if (s.primary.contains(QStringLiteral("BD: изменения")))
        return DbError(QStringLiteral("Изменить реестр на сервере %1 не даёт счётчик изменений прежней версии "
                                      "программы: владелец таблицы BD должен один раз подключиться к серверу "
                                      "этой версией, и счётчик будет удалён (или выполнить команды из "
                                      "подробностей)")
                           .arg(server),
                       PgEngine::oldChangeCounterRemoval().join(QStringLiteral(";\n")) + QStringLiteral(";\n\n") +
                           s.primary);
    if (!s.context.mayWrite)
        return DbError(QStringLiteral("Пользователь «%1» может только читать реестр на сервере %2: добавлять, "
                                      "изменять и удалять учеников ему нельзя")
                           .arg(s.context.login, server),
                       s.primary);
    const QString object = objectRefused(s);
    if (!object.isEmpty())
        return DbError(
            QStringLiteral("У пользователя «%1» нет прав на %2 на сервере %3").arg(s.context.login, object, server),
            s.primary);
    return DbError(QStringLiteral("У пользователя «%1» нет прав на это действие на сервере %2").arg(s.context.login, server),
                   s.primary);
}

DbError busy(const Said &s)
{
    // A wait for a row names the row in the failure's context ("while
    // updating tuple ... in relation ..."); a wait for the whole table, which
    // a restore or an import holds against writers, names nothing.
    if (!s.where.isEmpty())
        return DbError(QStringLiteral("Запись занята другой программой дольше 5 с. Повторите действие позже"),
                       s.primary);
    return DbError(QStringLiteral("Реестр на сервере %1 занят другой программой дольше 5 с (в него возвращают "
                                  "резервную копию, переносят учеников или держат открытым изменение): ничего не "
                                  "изменено. Повторите действие позже")
                       .arg(s.context.server),
                   s.primary);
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
    {"55P03", busy},           // lock_not_available
    {"40P01", busy},           // deadlock_detected
    {"22P02", notNumber},      // invalid_text_representation
    {"08", connectionLost},    // connection exceptions
    {"57P", connectionLost},   // the server shutting down or gone
    {"25006", standby},        // read_only_sql_transaction
};

} // namespace

DbError PgFailures::describe(PGconn *conn, PGresult *res, const Context &context)
{
    if (!res || PQstatus(conn) != CONNECTION_OK)
        return lost(context.server, cleanFailureText(fromUtf8(PQerrorMessage(conn)).trimmed()));
    const QString state = fromUtf8(PQresultErrorField(res, PG_DIAG_SQLSTATE));
    const Said said{context, res, cleanFailureText(fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY))),
                    fromUtf8(PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME)),
                    fromUtf8(PQresultErrorField(res, PG_DIAG_CONTEXT))};
    const auto rule = std::find_if(std::begin(kRules), std::end(kRules),
                                   [&](const Rule &r) { return state.startsWith(QLatin1String(r.code)); });
    return rule == std::end(kRules) ? asSaid(said) : rule->tell(said);
}

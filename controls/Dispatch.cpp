/*
 * Ends a failed action's exception by sorting it by type into a text and handing that to one of
 * two process-wide callbacks; with no reporter installed the failure is swallowed silently.
 */
#include "controls/Dispatch.h"
#include "data/schema/DbError.h"

#include <exception>
#include <new>

namespace Dispatch {

namespace {
Reporter &reporter()
{
    static Reporter r;
    return r;
}

Notice &notice()
{
    static Notice n;
    return n;
}
} // namespace

void setReporter(Reporter r)
{
    reporter() = std::move(r);
}

void setNotice(Notice n)
{
    notice() = std::move(n);
}

void reportCurrentException()
{
    // The bare throw raises the exception being handled again so that the clauses below can sort
    // it; with none being handled it would end the program.
    QString text, details;
    try {
        throw;
    } catch (const DbError &e) {
        // Without a notice installed, a cancelled statement goes to the reporter like other
        // failures.
        if (e.kind() == DbError::Kind::Cancelled && notice()) {
            notice()(e.text());
            return;
        }
        text = e.text();
        details = e.details();
    } catch (const std::bad_alloc &) {
        text = outOfMemoryText();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Неизвестная ошибка");
    }
    report(text, details);
}

void report(const QString &text, const QString &details)
{
    if (reporter())
        reporter()(text, details);
}

bool run(const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (...) {
        reportCurrentException();
        return false;
    }
}

} // namespace Dispatch

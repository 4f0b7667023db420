/*
 * Shares one diversion of standard error among all scopes of the process: a count and the
 * diversion sit in one static object, read and changed under its mutex. The first scope sets the
 * diversion up, and each remembers where its own notes begin, so that text() and withNotes() start
 * from there.
 */
#include "data/access/LibraryNotes.h"
#include "data/schema/DbError.h"
#include "platform/DivertedStderr.h"

#include <QByteArray>
#include <memory>
#include <mutex>

namespace {

struct Taken {
    std::mutex lock;
    int scopes = 0;
    std::unique_ptr<Platform::DivertedStderr> diverted; // while standard error is taken
};

Taken &taken()
{
    static Taken t;
    return t;
}

} // namespace

LibraryNotes::LibraryNotes()
{
    Taken &t = taken();
    const std::lock_guard guard(t.lock);
    if (t.scopes++ > 0) {
        // An inner scope skips what was kept before it: with 120 bytes kept, its notes start at
        // 120.
        start_ = t.diverted ? long(t.diverted->size()) : 0;
        return;
    }
    auto diverted = std::make_unique<Platform::DivertedStderr>();
    // Nothing kept aside otherwise: the notes reach the terminal as before.
    if (diverted->diverted())
        t.diverted = std::move(diverted);
}

LibraryNotes::~LibraryNotes()
{
    Taken &t = taken();
    const std::lock_guard guard(t.lock);
    if (--t.scopes > 0)
        return;
    t.diverted.reset();
}

QString LibraryNotes::text() const
{
    Taken &t = taken();
    const std::lock_guard guard(t.lock);
    if (!t.diverted)
        return {};
    return QString::fromLocal8Bit(t.diverted->keptFrom(start_)).trimmed();
}

DbError LibraryNotes::withNotes(const DbError &failure) const
{
    // No lock is held here, since text() takes the same non-recursive mutex.
    const QString notes = text();
    if (notes.isEmpty())
        return failure;
    const QString details = failure.details().isEmpty() ? notes : failure.details() + u'\n' + notes;
    return DbError(failure.text(), details, failure.kind());
}

void LibraryNotes::toTerminal(const QString &line)
{
    Taken &t = taken();
    const std::lock_guard guard(t.lock);
    if (t.diverted)
        t.diverted->toTerminal(line.toLocal8Bit());
    else
        Platform::DivertedStderr::toStandardError(line.toLocal8Bit());
}

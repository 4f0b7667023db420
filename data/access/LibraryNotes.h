#pragma once

#include <QString>

class DbError;

// libmdb writes its English notes on a damaged file ("offset … is beyond
// EOF") straight to standard error, where they would stand beside the
// program's Russian message on the user's terminal. While a LibraryNotes
// lives, whatever the process writes to standard error is kept aside
// instead; the program's own lines for the terminal go to toTerminal(),
// which writes them to the real standard error meanwhile. Scopes may nest and may be
// entered from any thread; the first one entered takes standard error, the
// last one left gives it back.
class LibraryNotes {
public:
    LibraryNotes();
    ~LibraryNotes();
    LibraryNotes(const LibraryNotes &) = delete;
    LibraryNotes &operator=(const LibraryNotes &) = delete;

    // What was written to standard error since this scope was entered.
    QString text() const;
    // The failure, the notes added to its details, for whoever helps the
    // user.
    DbError withNotes(const DbError &failure) const;

    // A line written to the real standard error, taken aside or not.
    static void toTerminal(const QString &line);

private:
    long start_ = 0; // where this scope's notes begin in the kept text
};

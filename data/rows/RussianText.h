#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <string_view>

// How a Russian register compares text: ordered as a Russian dictionary
// orders words (ICU's Russian collation: Ё among the Е words, letter case
// not splitting the order, Latin in its own alphabetical order, digits
// inside a text compared as the numbers they spell: 2А before 10А), and
// searched without regard to the case of Cyrillic and Latin letters, and
// to nothing else.
class RussianCollator {
public:
    RussianCollator();
    ~RussianCollator();
    RussianCollator(const RussianCollator &) = delete;
    RussianCollator &operator=(const RussianCollator &) = delete;
    // The same rules for another thread: one collator is used by one
    // thread at a time.
    std::unique_ptr<RussianCollator> clone() const;

    // Appends the key whose bytes compare as the texts do.
    void appendSortKey(std::string_view utf8, std::string &out) const;
    // The first `size` bytes of that key into out; returns how many there
    // are (fewer when the key is shorter).
    int sortKeyStart(std::string_view utf8, unsigned char *out, int size) const;

private:
    struct Impl;
    explicit RussianCollator(std::unique_ptr<Impl> d);
    std::unique_ptr<Impl> d_;
};

namespace RussianText {

// The text a search compares: Cyrillic and Latin letters in lower case
// (Ё as ё, a letter of its own), every other character as it stands.
QString folded(const QString &text);

// The same folding in PostgreSQL's SQL.
QString postgresFolded(const QString &column);

// What SQLite indexes a searched column by, with built-in functions any
// program has: its length in characters and its first three characters,
// of the value taken as text: a value another program wrote as a blob
// shows in the grid as the text its bytes spell, and is found as such.
QString sqliteSearchIndex(const QString &column);
// The same, each expression the index holds apart.
QStringList sqliteSearchIndexParts(const QString &column);
// A searched column as the index and the search take it: as text.
QString sqliteSearchedText(const QString &column);

// Every way the first three characters of a text found by a search may be
// written: each Cyrillic and Latin letter among them in either case. Always
// kSearchStarts of them, repeated where there are fewer.
constexpr int kSearchStarts = 8;
QStringList searchStarts(const QString &text);

} // namespace RussianText

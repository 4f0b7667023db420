#pragma once

#include <QString>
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

    // Appends the key whose bytes compare as the texts do.
    void appendSortKey(std::string_view utf8, std::string &out) const;
    // The first `size` bytes of that key into out; returns how many there
    // are (fewer when the key is shorter).
    int sortKeyStart(std::string_view utf8, unsigned char *out, int size) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

namespace RussianText {

// The text a search compares: Cyrillic and Latin letters in lower case
// (Ё as ё, a letter of its own), every other character as it stands.
QString folded(const QString &text);

// The same folding in PostgreSQL's SQL.
QString postgresFolded(const QString &column);

// A key equal for texts equal when folded (and for some others): the
// length in characters and the first three characters folded, as SQLite's
// built-in functions compute it for sqliteSearchKey.
QString searchKey(const QString &text);
QString sqliteSearchKey(const QString &column);

} // namespace RussianText

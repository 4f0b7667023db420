/*
 * Holds the two rules by which Russian text is compared. Ordering goes through an ICU collator
 * that turns UTF-8 into byte keys, either whole or only their first bytes. Searching rests on one
 * pair of letter tables, which drives the folding in memory, the PostgreSQL expression and the
 * list of spellings a search may start with. Those spellings answer to the three-character start
 * that the SQLite index expressions hold.
 */
#include "data/rows/RussianText.h"
#include "data/schema/DbError.h"

#include <QList>
#include <algorithm>
#include <unicode/ucol.h>
#include <unicode/uiter.h>

namespace {

// Letters pair by position, so both tables must keep one length and order: index 26 is А here and
// а in kLower. Neither may hold a quote, since postgresFolded puts them inside SQL literals.
const QString kUpper = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
const QString kLower = QStringLiteral("abcdefghijklmnopqrstuvwxyzабвгдеёжзийклмнопрстуфхцчшщъыьэюя");

} // namespace

struct RussianCollator::Impl {
    UCollator *collator = nullptr;
};

RussianCollator::RussianCollator() : d_(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    d_->collator = ucol_open("ru", &status);
    // Digits inside a text order as the number they spell: class 2А before
    // 10А, "Школа № 9" before "Школа № 10", house 9 before house 10.
    if (U_SUCCESS(status))
        ucol_setAttribute(d_->collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Catches a failure of either call above; an ICU warning is not a failure and keeps the
    // collator.
    if (U_FAILURE(status)) {
        ucol_close(d_->collator); // no destructor runs for a constructor that throws
        throw DbError(QStringLiteral("Не удалось загрузить правила русского алфавита (ICU: %1)")
                          .arg(QString::fromLatin1(u_errorName(status))));
    }
}

RussianCollator::RussianCollator(std::unique_ptr<Impl> d) : d_(std::move(d)) {}

std::unique_ptr<RussianCollator> RussianCollator::clone() const
{
    auto d = std::make_unique<Impl>();
    UErrorCode status = U_ZERO_ERROR;
    d->collator = ucol_clone(d_->collator, &status);
    if (U_FAILURE(status)) {
        ucol_close(d->collator);
        throw DbError(QStringLiteral("Не удалось загрузить правила русского алфавита (ICU: %1)")
                          .arg(QString::fromLatin1(u_errorName(status))));
    }
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<RussianCollator>(new RussianCollator(std::move(d)));
}

RussianCollator::~RussianCollator()
{
    ucol_close(d_->collator);
}

// Adds to what out already holds. The state array carries the place in the key from call to call:
// a key of 130 bytes comes as 64, 64 and 2, and one of exactly 64 ends on a second call that
// returns 0.
void RussianCollator::appendSortKey(std::string_view utf8, std::string &out) const
{
    UCharIterator it;
    uiter_setUTF8(&it, utf8.data(), int32_t(utf8.size()));
    uint32_t state[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    uint8_t chunk[64];
    for (;;) {
        const int32_t n = ucol_nextSortKeyPart(d_->collator, &it, state, chunk, int32_t(sizeof chunk), &status);
        if (U_FAILURE(status) || n <= 0)
            break;
        out.append(reinterpret_cast<const char *>(chunk), std::size_t(n));
        if (n < int32_t(sizeof chunk))
            break;
    }
}

// Two full starts that are equal do not settle the order, since the keys may differ further on.
int RussianCollator::sortKeyStart(std::string_view utf8, unsigned char *out, int size) const
{
    UCharIterator it;
    uiter_setUTF8(&it, utf8.data(), int32_t(utf8.size()));
    uint32_t state[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucol_nextSortKeyPart(d_->collator, &it, state, out, size, &status);
    return U_FAILURE(status) ? 0 : n;
}

namespace RussianText {

QString folded(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const qsizetype i = kUpper.indexOf(c);
        if (i >= 0)
            c = kLower[i];
    }
    return out;
}

// SQLite uses an index on an expression only for a query with the same expression, so both take it
// from here.
QString sqliteSearchedText(const QString &column)
{
    return QStringLiteral("cast(%1 as text)").arg(column);
}

QStringList sqliteSearchIndexParts(const QString &column)
{
    const QString text = sqliteSearchedText(column);
    return {QStringLiteral("length(%1)").arg(text), QStringLiteral("substr(%1, 1, 3)").arg(text)};
}

QString sqliteSearchIndex(const QString &column)
{
    return sqliteSearchIndexParts(column).join(QStringLiteral(", "));
}

QStringList searchStarts(const QString &text)
{
    QStringList starts{QString()};
    // Code points, because SQLite's substr counts characters, not UTF-16 units.
    const QList<uint> codes = text.toUcs4();
    for (qsizetype i = 0; i < std::min<qsizetype>(3, codes.size()); ++i) {
        const auto code = char32_t(codes[i]);
        QStringList ways{QString::fromUcs4(&code, 1)};
        if (const qsizetype u = kUpper.indexOf(ways[0]); u >= 0 && ways[0].size() == 1)
            ways << QString(kLower[u]);
        else if (const qsizetype l = kLower.indexOf(ways[0]); l >= 0 && ways[0].size() == 1)
            ways << QString(kUpper[l]);
        // Each start so far is continued in each way: "Аб" gives А, а, then Аб, АБ, аб, аБ. Three
        // letters make 8 at most.
        QStringList longer;
        for (const QString &start : std::as_const(starts))
            for (const QString &way : std::as_const(ways))
                longer << start + way;
        starts = longer;
    }
    // An empty text ends up as eight empty strings.
    while (starts.size() < kSearchStarts)
        starts << starts.first();
    return starts;
}

QString postgresFolded(const QString &column)
{
    // One arg call fills all three places, so a "%2" inside the column name stays as it is.
    return QStringLiteral("translate(%1, '%2', '%3')").arg(column, kUpper, kLower);
}

} // namespace RussianText

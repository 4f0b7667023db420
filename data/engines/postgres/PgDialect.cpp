/*
 * Rewrites a statement in a single pass from left to right. Each branch consumes one whole piece
 * (quoted run, comment, bracketed name, parameter or word) and moves the index past it, so a ? or
 * BD inside quotes or a line comment is never taken for a parameter or the table.
 */
#include "data/engines/postgres/PgDialect.h"

namespace {

bool isWordStart(QChar c)
{
    // The range from 0x80 takes in signs that are not letters, such as № in a column name.
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

bool isWordChar(QChar c)
{
    return isWordStart(c) || c.isDigit() || c == u'$';
}

// Copies a quoted run (literal or identifier) starting at i; a doubled
// quote stays inside it.
qsizetype copyQuoted(const QString &sql, qsizetype i, QChar quote, QString &out)
{
    out += sql[i++];
    while (i < sql.size()) {
        out += sql[i];
        if (sql[i] == quote) {
            // In 'it''s' the second quote is followed by another, so both are copied and the run
            // goes on.
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                out += sql[++i];
            } else {
                // Just past the closing quote; a run never closed ends at the end of the text.
                return i + 1;
            }
        }
        ++i;
    }
    return i;
}

} // namespace

QString toPostgresStatement(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int parameter = 0;
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            i = copyQuoted(sql, i, c, out);
        } else if (c == u'-' && i + 1 < sql.size() && sql[i + 1] == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? sql.size() : end;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == u'[') {
            const qsizetype end = sql.indexOf(u']', i + 1);
            const qsizetype stop = end < 0 ? sql.size() : end;
            QString name = sql.mid(i + 1, stop - i - 1);
            // A double quote within the name is doubled: [a"b] becomes "a""b".
            out += u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
            i = end < 0 ? stop : stop + 1;
        } else if (c == u'?') {
            // Numbered in order of appearance, so the values must be passed in that order: "a = ?
            // and b = ?" becomes "a = $1 and b = $2".
            out += u'$' + QString::number(++parameter);
            ++i;
        } else if (isWordStart(c)) {
            qsizetype end = i + 1;
            while (end < sql.size() && isWordChar(sql[end]))
                ++end;
            const QStringView word = QStringView(sql).mid(i, end - i);
            // Compared as a whole word and by case: BDX and bd pass unchanged.
            if (word == u"BD")
                out += QStringLiteral("\"BD\"");
            else
                out += word;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

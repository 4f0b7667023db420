/*
 * Builds the lines of a list in one byte buffer, which write() passes to the device whenever it
 * reaches a mebibyte and once more at the end. toCsv() takes the same path over a memory buffer.
 */
#include "lists/ListCsv.h"
#include "lists/PupilList.h"

#include <QBuffer>

namespace ListCsv {

namespace {

void appendField(QByteArray &out, const QString &text)
{
    // Checked and copied as bytes: in UTF-8 the bytes of a longer character never equal an ASCII
    // one, so a Cyrillic letter can't pass for a separator. The text a"b becomes "a""b".
    const QByteArray utf8 = text.toUtf8();
    const bool quoted = utf8.contains(';') || utf8.contains('"') || utf8.contains('\r') || utf8.contains('\n');
    if (!quoted) {
        out += utf8;
        return;
    }
    out += '"';
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendLine(QByteArray &out, int count, auto field)
{
    for (int c = 0; c < count; ++c) {
        if (c)
            out += ';';
        appendField(out, field(c));
    }
    out += "\r\n";
}

} // namespace

bool write(const PupilList &list, QIODevice &to)
{
    // Written a piece at a time: a register's list is never held whole.
    constexpr qsizetype kPiece = 1 << 20;
    QByteArray out("\xEF\xBB\xBF");
    const auto flush = [&] {
        const bool written = to.write(out) == out.size();
        out.clear();
        return written;
    };
    const int n = list.columnCount();
    appendLine(out, n, [&](int c) { return list.columns()[std::size_t(c)].title; });
    for (int r = 0; r < list.rowCount(); ++r) {
        appendLine(out, n, [&](int c) { return list.text(r, c); });
        if (out.size() >= kPiece && !flush())
            return false;
    }
    // With no rows this is the only write: the mark and the titles.
    return flush();
}

QByteArray toCsv(const PupilList &list)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write(list, buffer);
    return buffer.data();
}

} // namespace ListCsv

#include "lists/ListCsv.h"
#include "lists/PupilList.h"

namespace ListCsv {

namespace {

void appendField(QByteArray &out, const QString &text)
{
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

QByteArray toCsv(const PupilList &list)
{
    QByteArray out("\xEF\xBB\xBF");
    const int n = list.columnCount();
    appendLine(out, n, [&](int c) { return list.columns()[std::size_t(c)].title; });
    for (int r = 0; r < list.rowCount(); ++r)
        appendLine(out, n, [&](int c) { return list.text(r, c); });
    return out;
}

} // namespace ListCsv

#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <vector>

// An Access register as large as a real school's, made from a fixture of
// tests/fixtures/jet (the text one or the one of real dates, laid out
// alike): `copies` more copies of its data page of table BD added to the
// file and to the table's map of pages, each pupil with a № of his own. The
// pupils come to the fixture's (12 or 8) × (copies + 1), at most some
// 390,000 or 260,000. Returns why it could not, or nothing. For the tests
// and the measurements alike.
namespace JetCopies {

inline QString write(const QString &fixture, const QString &target, int copies)
{
    constexpr qsizetype page = 4096;
    constexpr qsizetype definition = 24, data = 27, map = 28; // the pages of table BD
    QFile in(fixture);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + fixture;
    QByteArray bytes = in.readAll();
    if (bytes.size() != (map + 1) * page)
        return QStringLiteral("the fixture has another size");
    const auto u16 = [&](qsizetype at) { return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8); };
    const auto u32 = [&](qsizetype at) { return quint32(u16(at) | quint32(u16(at + 2)) << 16); };
    const auto put32 = [](QByteArray &b, qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xff);
    };
    // A data page of table BD; its map, kept on a page of its own (type 5);
    // the table's row count.
    const quint32 pupils = u32(definition * page + 16);
    if (int(bytes[data * page]) != 1 || u32(data * page + 4) != quint32(definition) || int(bytes[map * page]) != 5 ||
        pupils == 0)
        return QStringLiteral("the fixture is not laid out as expected");
    const QByteArray original = bytes.mid(data * page, page);
    std::vector<qsizetype> rows; // where each pupil's row starts on the page
    quint32 highest = 0;         // the highest №, the first fixed column
    for (int r = 0; r < u16(data * page + 12); ++r) {
        const quint16 offset = u16(data * page + 14 + 2 * r);
        if (!(offset & 0x4000)) { // not deleted
            rows.push_back(offset & 0x1fff);
            highest = std::max(highest, u32(data * page + rows.back() + 2));
        }
    }
    if (rows.size() != pupils)
        return QStringLiteral("the fixture's data page holds another number of pupils");
    bytes.reserve(bytes.size() + qsizetype(copies) * page);
    for (int k = 1; k <= copies; ++k) {
        QByteArray copy = original;
        for (const qsizetype row : rows)
            put32(copy, row + 2, quint32(u32(data * page + row + 2) + highest * quint32(k)));
        const qsizetype number = map + k;
        if (number >= (page - 4) * 8)
            return QStringLiteral("more copies than the table's map can hold");
        bytes[map * page + 4 + number / 8] = char(bytes[map * page + 4 + number / 8] | (1 << (number % 8)));
        bytes += copy;
    }
    put32(bytes, definition * page + 16, pupils * quint32(copies + 1));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return QStringLiteral("cannot write ") + target;
    return {};
}

} // namespace JetCopies

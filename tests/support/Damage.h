#pragma once

#include <QFile>
#include <QString>
#include <QTest>
#include <sqlite3.h>

// A register file damaged the way a failing disk damages one: bytes
// flipped in the header of one page, so that SQLite can no longer read
// that page (and only that page), or a byte changed in the text of the
// file's schema.
namespace Damage {

// The number (from 1) of a page of a table or an index as SQLite's dbstat
// tells it, 0 when there is none, and the file's page size: the question
// is given the table's name, and n where it asks for a second value.
inline int pageOf(const QString &file, const char *question, const char *name, int *pageSize, int n = 0)
{
    sqlite3 *db = nullptr;
    int page = 0;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *size = nullptr;
        if (sqlite3_prepare_v2(db, "pragma page_size", -1, &size, nullptr) == SQLITE_OK && sqlite3_step(size) == SQLITE_ROW)
            *pageSize = sqlite3_column_int(size, 0);
        sqlite3_finalize(size);
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, question, -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
            if (sqlite3_bind_parameter_count(s) > 1)
                sqlite3_bind_int(s, 2, n);
            if (sqlite3_step(s) == SQLITE_ROW)
                page = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return page;
}

// The n-th leaf page of a table or an index, in the order of the pages.
inline int leafPage(const QString &file, const char *name, int n, int *pageSize)
{
    return pageOf(file, "select pageno from dbstat where name = ? and pagetype = 'leaf' order by pageno limit 1 offset ?",
                  name, pageSize, n);
}

// Flips the first eight bytes (the b-tree page header) of a page.
inline void flipPage(const QString &file, int page, int pageSize)
{
    QVERIFY2(page > 1, "the register has too few pages to damage one");
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 at = qint64(page - 1) * pageSize;
    QVERIFY(f.seek(at));
    QByteArray bytes = f.read(8);
    for (char &b : bytes)
        b = char(~b);
    QVERIFY(f.seek(at));
    QCOMPARE(f.write(bytes), qint64(8));
}

// Flips the page header of the n-th leaf page of a table or an index.
inline void flipLeafPage(const QString &file, const char *name, int n)
{
    int pageSize = 0;
    const int page = leafPage(file, name, n, &pageSize);
    flipPage(file, page, pageSize);
}

// The pages of pupils that hold the lowest and the highest numbers (a
// b-tree's first and last leaves, in the order of its keys): no walk
// through the table from either end gets past them.
inline void flipFirstAndLastPupilPages(const QString &file)
{
    for (const char *question : {"select pageno from dbstat where name = ? and pagetype = 'leaf' order by path limit 1",
                                 "select pageno from dbstat where name = ? and pagetype = 'leaf' order by path desc limit 1"}) {
        int pageSize = 0;
        const int page = pageOf(file, question, "BD", &pageSize);
        flipPage(file, page, pageSize);
    }
}

// The table's root page: not one pupil can be read.
inline void flipTableRoot(const QString &file)
{
    int pageSize = 0;
    const int page = pageOf(file, "select rootpage from sqlite_master where type = 'table' and name = ?", "BD", &pageSize);
    flipPage(file, page, pageSize);
}

// Gives the n-th cell of the k-th leaf page of pupils the number 16383
// in place of its own, as a changed byte or two in its number would: a
// cell that a walk through the table comes to out of its order. Its own
// number must take two bytes (128 to 16383).
inline void renumberPupilCell(const QString &file, int k, int n)
{
    int pageSize = 0;
    const int page = leafPage(file, "BD", k, &pageSize);
    QVERIFY(page > 1);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(qint64(page - 1) * pageSize));
    const QByteArray bytes = f.read(pageSize);
    // After the leaf's eight-byte header, two bytes of offset for each cell.
    const auto at = [&](int i) { return uchar(bytes[i]); };
    const int cell = at(8 + 2 * n) << 8 | at(9 + 2 * n);
    int i = cell;
    while (at(i) & 0x80) // the payload's size
        ++i;
    ++i;
    QVERIFY2((at(i) & 0x80) && !(at(i + 1) & 0x80), "the cell's number does not take two bytes");
    QVERIFY(f.seek(qint64(page - 1) * pageSize + i));
    QCOMPARE(f.write(QByteArray("\xff\x7f", 2)), qint64(2));
}

// The first place in the file where `from` stands written the way a
// damaged byte or two would change it into `to`, of the same length: a
// column's name in the table's definition, kept as text on the first page.
inline void changeText(const QString &file, const QByteArray &from, const QByteArray &to)
{
    QVERIFY(from.size() == to.size());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(from);
    QVERIFY2(at >= 0, from.constData());
    QVERIFY(f.seek(at));
    QCOMPARE(f.write(to), to.size());
}

// A page of pupils: the pupils on it can no longer be read, nor the table
// as a whole.
inline void flipPupilPage(const QString &file, int n = 2)
{
    flipLeafPage(file, "BD", n);
}

// A page of the surname's search index: every pupil can still be read.
inline void flipIndexPage(const QString &file)
{
    flipLeafPage(file, "BD: поиск по полю Фамилия", 0);
}

// The bytes SQLite stores a whole number in, with the record's type for it.
inline QByteArray recordInteger(qint64 v, int *type)
{
    if (v == 0 || v == 1) {
        *type = int(8 + v);
        return {};
    }
    static const int sizes[] = {1, 2, 3, 4, 6, 8};
    for (int t = 0; t < 6; ++t) {
        const int bytes = sizes[t];
        const qint64 limit = bytes == 8 ? 0 : qint64(1) << (8 * bytes - 1);
        if (bytes == 8 || (v >= -limit && v < limit)) {
            *type = t + 1;
            QByteArray out;
            for (int b = bytes - 1; b >= 0; --b)
                out.append(char((v >> (8 * b)) & 0xff));
            return out;
        }
    }
    return {};
}

// One bit of a pupil's entry in the search index of a column flipped, as a
// failing disk flips one: the entry (the text's length and first three
// characters, then the pupil's №) no longer matches the pupil, and nothing
// in the file's structure tells. The pupil's value must be short enough
// for the entry to lie on one page, which every value of the register is.
inline void flipIndexEntry(const QString &file, const QString &value, qint64 number)
{
    const QByteArray start = value.left(3).toUtf8();
    int lengthType = 0, numberType = 0;
    const QByteArray length = recordInteger(value.size(), &lengthType);
    const QByteArray no = recordInteger(number, &numberType);
    QByteArray entry;
    entry.append(char(4)).append(char(lengthType)).append(char(13 + 2 * start.size())).append(char(numberType));
    entry.append(length).append(start).append(no);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(entry);
    QVERIFY2(at >= 0, "no such entry in the file");
    QVERIFY2(bytes.indexOf(entry, at + 1) < 0, "the entry is not the only one of its kind");
    const qint64 flipped = at + 4 + length.size() + start.size() - 1;
    QVERIFY(f.seek(flipped));
    const char bit = char(bytes.at(flipped) ^ 0x01);
    QCOMPARE(f.write(&bit, 1), qint64(1));
}

} // namespace Damage

#pragma once

#include <QFile>
#include <QString>
#include <QTest>
#include <sqlite3.h>

// A register file damaged the way a failing disk damages one: bytes
// flipped in the header of one page, so that SQLite can no longer read
// that page (and only that page).
namespace Damage {

// The number (from 1) of the n-th leaf page of a table or an index, 0 when
// there is none, and the file's page size.
inline int leafPage(const QString &file, const char *name, int n, int *pageSize)
{
    sqlite3 *db = nullptr;
    int page = 0;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *size = nullptr;
        if (sqlite3_prepare_v2(db, "pragma page_size", -1, &size, nullptr) == SQLITE_OK && sqlite3_step(size) == SQLITE_ROW)
            *pageSize = sqlite3_column_int(size, 0);
        sqlite3_finalize(size);
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db,
                               "select pageno from dbstat where name = ? and pagetype = 'leaf' "
                               "order by pageno limit 1 offset ?",
                               -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
            sqlite3_bind_int(s, 2, n);
            if (sqlite3_step(s) == SQLITE_ROW)
                page = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return page;
}

// Flips the first eight bytes (the b-tree page header) of such a page.
inline void flipLeafPage(const QString &file, const char *name, int n)
{
    int pageSize = 0;
    const int page = leafPage(file, name, n, &pageSize);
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

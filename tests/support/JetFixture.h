#pragma once

#include "support/JetCopies.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>
#include <QVariantList>
#include <vector>

// The Access (Jet 4) registers made for these tests, each with a CSV of its
// exact rows. A test works on a copy and never on the file itself.
namespace JetFixture {

// Fails the test run at once, and clearly, where the fixtures are missing.
inline void requireFixtures()
{
    QVERIFY2(QFileInfo::exists(QStringLiteral(PUPIL_JET_FIXTURES "/register-jet4-text.mdb")),
             "the Jet fixtures are not at PUPIL_JET_FIXTURES (" PUPIL_JET_FIXTURES ")");
}

inline QString path(const QString &name)
{
    return QStringLiteral(PUPIL_JET_FIXTURES "/") + name;
}

inline QByteArray hashOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Copies a fixture and lets the copy be written to (the fixtures are
// read-only, and a copy keeps the mode).
inline bool copyTo(const QString &name, const QString &target)
{
    QFile::remove(target);
    if (!QFile::copy(path(name), target))
        return false;
    return QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

// Replaces the one place in a file that holds `from` by `to`, of the same
// length: a value typed differently in the Access register. Fails the test
// when `from` is not there exactly once.
inline void replaceOnce(const QString &file, const QByteArray &from, const QByteArray &to)
{
    QVERIFY(from.size() == to.size());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(from);
    QVERIFY2(at >= 0 && bytes.indexOf(from, at + 1) < 0, from.toHex().constData());
    bytes.replace(at, to.size(), to);
    QVERIFY(f.seek(0));
    QCOMPARE(f.write(bytes), bytes.size());
}

// An Access register as large as a real school's: the fixture's pupils
// (12 of the text one) × (copies + 1) (JetCopies::write). Fails the test
// when it cannot be made.
inline void makeLarge(const QString &target, int copies, const QString &fixture = QStringLiteral("register-jet4-text.mdb"))
{
    const QString why = JetCopies::write(path(fixture), target, copies);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

// A text Access keeps compressed: all its characters below 256, after the
// compression mark.
inline QByteArray compressedText(const char *latin1)
{
    return QByteArray("\xff\xfe") + QByteArray(latin1);
}

// The rows of a fixture's CSV, as OtherProgram::rows gives them: a NULL
// (an empty field without quotes) as an invalid QVariant, every other field
// as its text.
inline QList<QVariantList> expectedRows(const QString &csvName)
{
    QFile f(path(csvName));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    QList<QVariantList> rows;
    QVariantList row;
    QString field;
    bool quoted = false, inQuotes = false;
    const auto endField = [&] {
        row << (field.isEmpty() && !quoted ? QVariant() : QVariant(field));
        field.clear();
        quoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += text[++i];
            else if (c == u'"')
                inQuotes = false;
            else
                field += c;
        } else if (c == u'"') {
            inQuotes = quoted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\n') {
            endField();
            rows << row;
            row.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        endField();
        rows << row;
    }
    if (!rows.isEmpty())
        rows.removeFirst(); // the header
    return rows;
}

} // namespace JetFixture

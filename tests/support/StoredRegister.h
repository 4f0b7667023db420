#pragma once

#include "data/schema/RegisterSchema.h"
#include "support/OtherProgram.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QTest>

// The register file as another program sees it: what the file really
// holds, and changes the window did not make. Each call opens a connection
// of its own and closes it again, as a program run beside the window would.
struct StoredRegister {
    QString file;

    // Adds pupils with the program's own statement, each given its number
    // by the database.
    void add(const QList<RegisterSchema::Pupil> &pupils) const
    {
        OtherProgram other(file);
        for (const RegisterSchema::Pupil &p : pupils)
            QVERIFY2(other.exec(RegisterSchema::insertStatement(), QVariantList(p.begin(), p.end())),
                     qPrintable(other.error()));
    }

    void run(const QString &sql) const
    {
        OtherProgram other(file);
        QVERIFY2(other.exec(sql), qPrintable(other.error()));
    }

    // Every row's nine values after №, NULL shown as "<NULL>", by №.
    QMap<int, QStringList> rows() const
    {
        QMap<int, QStringList> all;
        for (const QVariantList &row : read(QStringLiteral("select * from BD order by №"))) {
            QStringList values;
            for (qsizetype c = 1; c < row.size(); ++c)
                values << shownValue(row[c]);
            all.insert(row.first().toInt(), values);
        }
        return all;
    }

    QStringList surnames() const
    {
        QStringList all;
        for (const QStringList &row : rows())
            all << row.first();
        return all;
    }

    // One field of the pupil with this number: NULL as "<NULL>", and
    // "<none>" when there is no such pupil.
    QString value(int number, const QString &field) const
    {
        const QList<QVariantList> found =
            read(QStringLiteral("select [%1] from BD where № = ?").arg(field), {QString::number(number)});
        return found.isEmpty() ? QStringLiteral("<none>") : shownValue(found.first().first());
    }

    int count() const
    {
        const QList<QVariantList> found = read(QStringLiteral("select count(*) from BD"));
        return found.isEmpty() ? -1 : found.first().first().toInt();
    }

private:
    // The rows of a query; a query the file refuses fails the test.
    QList<QVariantList> read(const QString &sql, const QVariantList &values = {}) const
    {
        OtherProgram other(file);
        const QList<QVariantList> found = other.rows(sql, values);
        if (!other.error().isEmpty())
            QTest::qFail(qPrintable(QStringLiteral("the register file refused «%1»: %2").arg(sql, other.error())),
                         __FILE__, __LINE__);
        return found;
    }

    static QString shownValue(const QVariant &v) { return v.isValid() ? v.toString() : QStringLiteral("<NULL>"); }
};

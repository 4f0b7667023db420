#pragma once

#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QXmlStreamReader>

// Reads back what the list writers wrote, as other programs would: a
// workbook unpacked with unzip, a PDF's text as pdftotext lays it out.
namespace ListReading {

inline QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("%1 %2 failed: %3")
                                    .arg(program, arguments.join(u' '), QString::fromLocal8Bit(p.readAllStandardError()))),
                     __FILE__, __LINE__);
        return {};
    }
    return p.readAllStandardOutput();
}

// One cell of a sheet: its type as the file gives it ("s" a shared string,
// "n" or none a number) and its text, shared strings looked up.
struct Cell {
    QString type;
    QString value;
    bool operator==(const Cell &) const = default;
};

// The first sheet's cells by reference ("A1").
inline QMap<QString, Cell> sheetCells(const QString &xlsx)
{
    QStringList shared;
    QXmlStreamReader strings(run(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/sharedStrings.xml")}));
    while (!strings.atEnd()) {
        strings.readNext();
        if (strings.isStartElement() && strings.name() == u"si")
            shared << QString();
        else if (strings.isStartElement() && strings.name() == u"t")
            shared.last() += strings.readElementText();
    }
    QMap<QString, Cell> cells;
    QXmlStreamReader sheet(run(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")}));
    QString ref, type;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (sheet.isStartElement() && sheet.name() == u"c") {
            ref = sheet.attributes().value(QStringLiteral("r")).toString();
            type = sheet.attributes().value(QStringLiteral("t")).toString();
        } else if (sheet.isStartElement() && sheet.name() == u"v") {
            const QString v = sheet.readElementText();
            cells[ref] = {type, type == u"s" ? shared.value(v.toInt()) : v};
        }
    }
    return cells;
}

// The text of each page of a PDF, laid out as on the page.
inline QStringList pdfPages(const QString &pdf)
{
    QStringList pages = QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}))
                            .split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The size of the PDF's first page in points, as pdfinfo reports it.
inline QSizeF pdfPageSize(const QString &pdf)
{
    for (const QString &line : QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf})).split(u'\n')) {
        if (!line.startsWith(QStringLiteral("Page size:")))
            continue;
        const QStringList words = line.simplified().split(u' ');
        return {words.value(2).toDouble(), words.value(4).toDouble()};
    }
    return {};
}

} // namespace ListReading

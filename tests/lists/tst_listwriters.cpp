// The list writers read back as other programs read them: the CSV byte for
// byte, the Excel workbook unpacked, the PDF's text as pdftotext finds it;
// and the file written whole or not at all.

#include "data/schema/DbError.h"
#include "data/files/PupilGenerator.h"
#include "data/schema/RegisterSchema.h"
#include "lists/ListCsv.h"
#include "lists/ListFile.h"
#include "lists/ListPages.h"
#include "lists/ListXlsx.h"
#include "lists/PupilList.h"
#include "support/ListReading.h"
#include "support/TestPlatform.h"

#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

namespace {

using Row = PupilList::Row;
// A missing value, as opposed to an empty string. smallList() holds one of each so that the CSV
// and workbook tests can show both come out as an empty field or no cell.
const std::optional<QString> kNull;

// The column with the last flag set. The workbook test expects its values below the title as plain
// numbers, while values under text() columns stay text even when they are all digits, such as
// "0123".
PupilList::Column number()
{
    return {QStringLiteral("№"), 20, true};
}

// The titles are UTF-8 literals, hence fromUtf8. The width matters only to the PDF tests, which
// set it narrow to force wrapping or take it from the register.
PupilList::Column text(const char *title, int width = 120)
{
    return {QString::fromUtf8(title), width, false};
}

// № and four text columns, as the grid names them.
PupilList smallList()
{
    PupilList list(QStringLiteral("Список учеников"),
                   {number(), text("Фамилия"), text("Класс"), text("Домашний телефон"), text("Адрес")},
                   QDate(2024, 9, 2));
    // The address holds a semicolon, the CSV separator, and the phone starts with a zero that a
    // conversion to a number would lose.
    list.addRow({"1", "Иванов", "7А", "0123", "ул. Мира; д. 5"});
    // One row for the awkward cases: a double quote, a null, an empty string and a line break
    // inside a value. The CSV and workbook tests spell out the results, so a change here must be
    // made there too.
    list.addRow({"2", "О\"Нил", kNull, "", "первая строка\r\nвторая"});
    return list;
}

// Every column of the register, the pupils numbered 1 … n with surnames
// that sort as they are numbered.
PupilList longList(int n)
{
    // The widths add up to 1081 with the 20 of «№». pdf_orientationByTheColumns takes its columns
    // from here and relies on the full set being too wide for portrait.
    PupilList list(QStringLiteral("Список учеников — класс 7А"),
                   {number(), text("Фамилия", 139), text("Имя", 149), text("Отчество", 135),
                    text("Дата рождения", 118), text("Класс", 73), text("Школа", 73), text("Город", 117),
                    text("Адрес", 129), text("Домашний телефон", 128)},
                   QDate(2024, 9, 2));
    // Padding to three digits makes text order equal number order: Фамилия002 sorts before
    // Фамилия010. Above 999 pupils this breaks, as does the three-digit pattern by which the PDF
    // test collects the surnames.
    for (int i = 1; i <= n; ++i)
        list.addRow({QString::number(i), QStringLiteral("Фамилия%1").arg(i, 3, 10, QLatin1Char('0')), "Мария",
                     "Ивановна", "01.09.2012", "7А", "Школа № 12", "Москва", "ул. Ленина, д. 1", "0123"});
    return list;
}

// The demo register's first pupils in every column of the grid, at its
// stored widths; with `longValues`, the first pupil's address runs to 176
// characters and the second's patronymic to 50.
PupilList demoList(int n, bool longValues)
{
    // «№» goes in first by hand and the schema's own number column is skipped, so list column c
    // holds the pupil's value c - 1: p[7] becomes column 8 and p[2] column 3.
    std::vector<PupilList::Column> columns{number()};
    for (const RegisterSchema::Column &c : RegisterSchema::columns())
        if (!c.isNumber)
            columns.push_back({c.name, c.gridWidth, false});
    PupilList list(QStringLiteral("Список учеников"), columns, QDate(2024, 9, 2));
    PupilGenerator pupils;
    for (int i = 1; i <= n; ++i) {
        RegisterSchema::Pupil p = pupils.next();
        // leftJustified pads or cuts to exactly 176. The dots follow "117" without a blank, so
        // they belong to the last word and must survive wrapping with it.
        if (longValues && i == 1)
            p[7] = QStringLiteral("Российская Федерация, Нижегородская область, Кстовский муниципальный район, "
                                  "сельское поселение Большемокринский сельсовет, посёлок Первомайский, "
                                  "улица Строителей, дом 117")
                       .leftJustified(176, u'.', true);
        // The text is 49 characters, so one «а» is added. It has no blank in it, so it cannot be
        // wrapped between words as the address can.
        if (longValues && i == 2)
            p[2] = QStringLiteral("Аполлинарьевна-Константиновна-Святославовна-Тимоф").leftJustified(50, u'а', true);
        Row row{QString::number(i)};
        for (const QString &v : p)
            row.push_back(v);
        list.addRow(row);
    }
    return list;
}

// The pages of a list as a PDF, read back as text.
QStringList pdfOf(const PupilList &list)
{
    // The folder is deleted when the function returns, so the text is read out of the PDF before
    // that and only strings leave the function.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.pdf"));
    ListFile::save(list, file, ListFile::Format::Pdf, ListFile::Existing::Refuse);
    return ListReading::pdfPages(file);
}

// The same on pages turned as the user turned them in the print dialog.
QStringList pdfOf(const PupilList &list, QPageLayout::Orientation turned)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.pdf"));
    {
        // Declared before the writer, so it outlives it. The inner block destroys both, which puts
        // the whole PDF on disk before pdfPages opens it.
        QFile out(file);
        // An empty result fails the caller's check of the page count, so a file that could not be
        // opened does not pass unnoticed.
        if (!out.open(QIODevice::WriteOnly))
            return {};
        QPdfWriter pdf(&out);
        pdf.setResolution(600);
        // Starts from the layout the list would get by itself and changes only the orientation.
        // The layout has to be set before painting begins, or the first page would not have it.
        QPageLayout layout = ListPages::pageLayoutFor(list);
        layout.setOrientation(turned);
        pdf.setPageLayout(layout);
        ListPages::paint(list, pdf);
    }
    return ListReading::pdfPages(file);
}

// A file that cannot be opened reads as empty, so comparing it with expected non-empty bytes fails
// the test.
QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Dot files are listed only with QDir::Hidden, but that flag adds them to the ordinary files, so
// the filter then keeps just the names that begin with a dot.
QStringList hiddenFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\."));
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table for the slot of
// the same name without the suffix, which then runs once per row and reads its values with QFETCH
// by column name. The class has no fields: each test builds its own lists and files, so the tests
// can run in any order or alone.
class ListWritersTest : public QObject {
    Q_OBJECT

private slots:
    void csv_quotesWhatMustBeQuoted_data();
    void csv_quotesWhatMustBeQuoted();
    void csv_wholeFile();

    void xlsx_numberAsNumberEveryOtherValueAsText();

    void pdf_everyPageHeadedAndCounted();
    void pdf_orientationByTheColumns_data();
    void pdf_orientationByTheColumns();
    void pdf_longTextWrappedNotCut();
    void pdf_emptyListKeepsItsHeader();
    void pdf_oneLongValue_atMostOnePageMore();
    void pdf_shortValuesAndWordsNeverSplit_data();
    void pdf_shortValuesAndWordsNeverSplit();

    void formatOf_byExtension_data();
    void formatOf_byExtension();
    void save_eachFormat_nothingLeftBeside_data();
    void save_eachFormat_nothingLeftBeside();
    void removeLeftovers_onlyUnfinishedLists_data();
    void removeLeftovers_onlyUnfinishedLists();
    void save_existingFile_refusedOrReplaced();
    void save_missingFolder_nothingWritten();
    void save_failingMidway_nothingInPlace_data();
    void save_failingMidway_nothingInPlace();
    void moveIntoPlace_fileThatAppeared_neverReplaced();
};

// Each row gives a value and the exact bytes of its field. Quotes are expected only around a
// semicolon, a double quote, CR or LF; a comma is ordinary text because fields are separated by
// semicolons, and blanks at the ends are neither trimmed nor quoted.
void ListWritersTest::csv_quotesWhatMustBeQuoted_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << "Иванов" << QByteArray("Иванов");
    QTest::newRow("leading zero and blanks kept") << " 0123 " << QByteArray(" 0123 ");
    QTest::newRow("comma needs nothing") << "Москва, ул. Мира" << QByteArray("Москва, ул. Мира");
    QTest::newRow("semicolon") << "д. 5; кв. 7" << QByteArray("\"д. 5; кв. 7\"");
    QTest::newRow("double quote doubled") << "Школа \"Радуга\"" << QByteArray("\"Школа \"\"Радуга\"\"\"");
    QTest::newRow("line feed") << "a\nb" << QByteArray("\"a\nb\"");
    QTest::newRow("carriage return") << "a\rb" << QByteArray("\"a\rb\"");
    QTest::newRow("CR LF") << "a\r\nb" << QByteArray("\"a\r\nb\"");
}

void ListWritersTest::csv_quotesWhatMustBeQuoted()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, field);
    // The second column, always "x", shows that the field ends where it should: a quote left open
    // or a separator lost would change the bytes after it.
    PupilList list(QStringLiteral("Список учеников"), {text("Адрес"), text("Город")});
    list.addRow({value, "x"});
    QCOMPARE(ListCsv::toCsv(list), QByteArray("\xEF\xBB\xBF") + "Адрес;Город\r\n" + field + ";x\r\n");
}

void ListWritersTest::csv_wholeFile()
{
    // In the second pupil's row the null class and the empty phone both leave nothing between
    // separators, hence the three semicolons in a row. The line break in the address stays as it
    // is inside the quotes and does not end the record.
    QCOMPARE(ListCsv::toCsv(smallList()),
             QByteArray("\xEF\xBB\xBF"
                        "№;Фамилия;Класс;Домашний телефон;Адрес\r\n"
                        "1;Иванов;7А;0123;\"ул. Мира; д. 5\"\r\n"
                        "2;\"О\"\"Нил\";;;\"первая строка\r\nвторая\"\r\n"));
}

// A cell is compared as its type and its value: "s" for text, an empty type for a number. Row 1
// holds the titles, so the first pupil is on row 2 and the third on row 4.
void ListWritersTest::xlsx_numberAsNumberEveryOtherValueAsText()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.xlsx"));
    PupilList list = smallList();
    // Values a spreadsheet would like to convert: a date typed into a text column has to come back
    // as the same text, and "10" under «№» as a number.
    list.addRow({"10", "Петров", "11Б", "8 (812) 555-01-02", "01.09.2010"});
    ListXlsx::write(list, file);
    const QMap<QString, ListReading::Cell> cells = ListReading::sheetCells(file);
    using C = ListReading::Cell;
    // The title of the number column is text all the same; only the values below it are numbers.
    QCOMPARE(cells.value("A1"), (C{"s", "№"}));
    QCOMPARE(cells.value("B1"), (C{"s", "Фамилия"}));
    QCOMPARE(cells.value("E1"), (C{"s", "Адрес"}));
    QCOMPARE(cells.value("A2"), (C{"", "1"}));
    QCOMPARE(cells.value("A4"), (C{"", "10"}));
    QCOMPARE(cells.value("B3"), (C{"s", "О\"Нил"}));
    QCOMPARE(cells.value("C2"), (C{"s", "7А"}));
    QCOMPARE(cells.value("C4"), (C{"s", "11Б"}));
    QCOMPARE(cells.value("D2"), (C{"s", "0123"}));
    QCOMPARE(cells.value("E2"), (C{"s", "ул. Мира; д. 5"}));
    QCOMPARE(cells.value("E4"), (C{"s", "01.09.2010"}));
    // NULL and empty text alike: no value.
    QVERIFY(!cells.contains("C3"));
    QVERIFY(!cells.contains("D3"));
    // Titles 5, first pupil 5, second 3 because C3 and D3 are absent, third 5: 18 in all. The
    // total catches stray cells that the single checks would not look at.
    QCOMPARE(cells.size(), 5 + 5 + 3 + 5);
}

void ListWritersTest::pdf_everyPageHeadedAndCounted()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.pdf"));
    // Enough pupils for three pages or more, so there is a middle page that is neither first nor
    // last; the check of the page count below guards this.
    const int pupils = 150;
    ListFile::save(longList(pupils), file, ListFile::Format::Pdf, ListFile::Existing::Refuse);
    const QStringList pages = ListReading::pdfPages(file);
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
    QStringList surnames;
    for (int p = 0; p < pages.size(); ++p) {
        const QString &page = pages[p];
        QVERIFY2(page.contains(QStringLiteral("Список учеников — класс 7А")), qPrintable(page));
        QVERIFY(page.contains(QStringLiteral("02.09.2024")));
        for (const char *title : {"№", "Фамилия", "Имя", "Отчество", "Класс", "Школа", "Город", "Адрес"})
            QVERIFY2(page.contains(QString::fromUtf8(title)), title);
        // Pages are counted from 1 and the total is the real number of pages: the first of three
        // reads «Стр. 1 из 3».
        QVERIFY2(page.contains(QStringLiteral("Стр. %1 из %2").arg(p + 1).arg(pages.size())), qPrintable(page));
        // The column titles above the first pupil of the page.
        const qsizetype heading = page.indexOf(QStringLiteral("Отчество"));
        // The digit tells a pupil from the column title, which is the bare word «Фамилия».
        const qsizetype firstPupil = page.indexOf(QRegularExpression(QStringLiteral("Фамилия\\d")));
        QVERIFY(heading >= 0 && firstPupil > heading);
        for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("Фамилия\\d{3}")).globalMatch(page))
            surnames << m.captured();
    }
    // A row dropped or printed twice at a page break changes the count, and rows out of order
    // differ from the sorted copy.
    QCOMPARE(surnames.size(), pupils);
    QStringList sorted = surnames;
    sorted.sort();
    QCOMPARE(surnames, sorted);
    QVERIFY(pages.last().contains(QStringLiteral("Всего учеников: 150")));
    QVERIFY(!pages.first().contains(QStringLiteral("Всего учеников")));
}

void ListWritersTest::pdf_orientationByTheColumns_data()
{
    // How many columns to keep, counted in the order the test picks them, not in the order of the
    // grid.
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("№, surname, name, class") << 4 << false;
    QTest::newRow("every column of the grid") << 10 << true;
}

void ListWritersTest::pdf_orientationByTheColumns()
{
    QFETCH(int, columns);
    QFETCH(bool, landscape);
    const PupilList all = longList(3);
    std::vector<PupilList::Column> kept;
    // The class, column 5, is moved up to fourth place, so four columns mean №, surname, name and
    // class. Their widths come to 20 + 139 + 149 + 73 = 381, against 1081 for all ten.
    for (int c : {0, 1, 2, 5, 3, 4, 6, 7, 8, 9})
        if (int(kept.size()) < columns)
            kept.push_back(all.columns()[std::size_t(c)]);
    PupilList list(all.title(), kept);
    // The same short value in every cell, «№» included, so the two cases differ only in their
    // columns.
    list.addRow(Row(kept.size(), QStringLiteral("7А")));
    QCOMPARE(ListPages::orientationFor(list), landscape ? QPageLayout::Landscape : QPageLayout::Portrait);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.pdf"));
    ListFile::save(list, file, ListFile::Format::Pdf, ListFile::Existing::Refuse);
    const QSizeF size = ListReading::pdfPageSize(file);
    // A4 in points, 72 to the inch: 210 by 297 mm. The comparison allows a difference of less than
    // one point, since a PDF may state its page size rounded.
    const QSizeF a4(595.276, 841.89);
    const QSizeF expected = landscape ? a4.transposed() : a4;
    QVERIFY2(qAbs(size.width() - expected.width()) < 1 && qAbs(size.height() - expected.height()) < 1,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
}

void ListWritersTest::pdf_longTextWrappedNotCut()
{
    // Columns this narrow cannot hold the surname or the address on one line, so wrapping is
    // certain.
    PupilList list(QStringLiteral("Список учеников"), {number(), text("Фамилия", 60), text("Адрес", 70)});
    const QString address = QStringLiteral("Нижегородская область, Кстовский район, посёлок Первомайский, "
                                           "улица Строителей, дом 117, квартира 245");
    list.addRow({"1", "Константинопольский-Рождественский", address});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.pdf"));
    ListFile::save(list, file, ListFile::Format::Pdf, ListFile::Existing::Refuse);
    const QStringList pages = ListReading::pdfPages(file);
    QCOMPARE(pages.size(), 1);
    QString words = pages.first();
    // Line breaks made by wrapping turn into single blanks. The address is then looked for word by
    // word, as text from neighbouring cells may stand between its lines.
    words.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    for (const QString &word : address.split(u' '))
        QVERIFY2(words.contains(word), qPrintable(word + u'\n' + pages.first()));
    // Each line of the cell a part of it: the text ran onto several lines.
    QVERIFY(!pages.first().contains(address));
    QVERIFY(words.contains(QStringLiteral("Всего учеников: 1")));
}

void ListWritersTest::pdf_emptyListKeepsItsHeader()
{
    // No row is added on purpose: the list still has to give one numbered page with its title, its
    // column titles and a line saying there are no pupils.
    PupilList list(QStringLiteral("Список учеников — класс 12Я"), {number(), text("Фамилия"), text("Класс")});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.pdf"));
    ListFile::save(list, file, ListFile::Format::Pdf, ListFile::Existing::Refuse);
    const QStringList pages = ListReading::pdfPages(file);
    QCOMPARE(pages.size(), 1);
    for (const char *t : {"Список учеников — класс 12Я", "Фамилия", "Класс", "Учеников нет", "Стр. 1 из 1"})
        QVERIFY2(pages.first().contains(QString::fromUtf8(t)), t);
}

void ListWritersTest::pdf_oneLongValue_atMostOnePageMore()
{
    const PupilList plain = demoList(60, false), spoilt = demoList(60, true);
    // Makes sure the long values sit in the columns examined below; if the schema's columns were
    // reordered, the test would stop here instead of passing on short values.
    QCOMPARE(spoilt.text(0, 8).size(), 176);
    QCOMPARE(spoilt.text(1, 3).size(), 50);
    const QStringList before = pdfOf(plain), after = pdfOf(spoilt);
    // A long value may make its own row taller, but must not cost the other rows their room: one
    // page more is the limit for 60 pupils.
    QVERIFY2(after.size() <= before.size() + 1,
             qPrintable(QStringLiteral("%1 pages, %2 without the long values").arg(after.size()).arg(before.size())));
    // Every school's number on the line of its «№».
    const QRegularExpression school(QStringLiteral("Школа № \\d+"));
    // The pattern wants a plain blank between «№» and the number, so a value wrapped at that point
    // would not match and the count would fall below 60. Joining the pages with a line feed keeps
    // a match from forming across two pages.
    QCOMPARE(after.join(u'\n').count(school), 60);
    QCOMPARE(before.join(u'\n').count(school), 60);
    // The long values are all there, wrapped within their columns.
    QString words = after.join(u' ');
    words.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    for (const QString &word : spoilt.text(0, 8).split(u' '))
        QVERIFY2(words.contains(word), qPrintable(word));
}

void ListWritersTest::pdf_shortValuesAndWordsNeverSplit_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QPageLayout::Orientation>("orientation");
    QTest::addColumn<bool>("valuesWhole"); // else only their words
    QTest::newRow("№, surname, name, patronymic, school") << 5 << QPageLayout::Portrait << true;
    QTest::newRow("every column") << 10 << QPageLayout::Landscape << true;
    // Ten columns on a portrait page are narrower, so a value may wrap at its blanks there, but
    // its words still have to stay whole.
    QTest::newRow("every column, the page turned to portrait") << 10 << QPageLayout::Portrait << false;
}

void ListWritersTest::pdf_shortValuesAndWordsNeverSplit()
{
    QFETCH(int, columns);
    QFETCH(QPageLayout::Orientation, orientation);
    QFETCH(bool, valuesWhole);
    const PupilList demo = demoList(3, true);
    std::vector<PupilList::Column> kept;
    std::vector<int> from;
    // The school, column 6, is moved up to fifth place for the five-column case. `from` remembers
    // where each kept column came from, so that the rows are copied in the same order.
    for (int c : {0, 1, 2, 3, 6, 4, 5, 7, 8, 9})
        if (int(kept.size()) < columns) {
            kept.push_back(demo.columns()[std::size_t(c)]);
            from.push_back(c);
        }
    PupilList list(demo.title(), kept, demo.date());
    for (int r = 0; r < 3; ++r) {
        Row row;
        for (int c : from)
            row.push_back(demo.text(r, c));
        list.addRow(row);
    }
    // The orientation is passed in because saving would choose it from the columns, and the last
    // case needs the one that would not be chosen.
    const QStringList pages = pdfOf(list, orientation);
    QCOMPARE(pages.size(), 1);
    const QString page = pages.first();
    for (int r = 0; r < 3; ++r) {
        for (int c = 1; c < list.columnCount(); ++c) {
            const QString value = list.text(r, c);
            // Leaves out the 176-character address and the 50-character patronymic, which have to
            // wrap.
            if (value.size() > 30)
                continue;
            // A whole value must be found with its blanks intact, that is, on one line. Otherwise
            // each word must stand between blanks, line ends or the ends of the text, so
            // «Ивановна» cut into «Иван» and «овна» is not found. The words are escaped because
            // dots and brackets in dates and phone numbers would act as pattern signs.
            if (valuesWhole) {
                QVERIFY2(page.contains(value), qPrintable(value + u'\n' + page));
                continue;
            }
            // No word of the value broken inside.
            for (const QString &word : value.split(u' '))
                QVERIFY2(page.contains(QRegularExpression(QStringLiteral("(^|\\s)%1(\\s|$)")
                                                              .arg(QRegularExpression::escape(word)))),
                         qPrintable(word + u'\n' + page));
        }
    }
}

void ListWritersTest::formatOf_byExtension_data()
{
    QTest::addColumn<QString>("name");
    // The optional result is compared as a number, with -1 for no format, so that one table column
    // covers both outcomes.
    QTest::addColumn<int>("format"); // -1: none
    QTest::newRow("csv") << "Список учеников.csv" << int(ListFile::Format::Csv);
    QTest::newRow("upper case") << "LIST.XLSX" << int(ListFile::Format::Xlsx);
    QTest::newRow("pdf in a folder") << "/tmp/a.b/list.pdf" << int(ListFile::Format::Pdf);
    QTest::newRow("text") << "list.txt" << -1;
    // The start of a known extension is not enough: "xls" must not pass for "xlsx".
    QTest::newRow("old Excel") << "list.xls" << -1;
    QTest::newRow("none") << "list" << -1;
    // The dot is in the folder's name, so only the last part of the path may be searched for an
    // extension.
    QTest::newRow("only the folder has one") << "list.pdf/x" << -1;
}

void ListWritersTest::formatOf_byExtension()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    const std::optional<ListFile::Format> found = ListFile::formatOf(name);
    QCOMPARE(found ? int(*found) : -1, format);
}

void ListWritersTest::save_eachFormat_nothingLeftBeside_data()
{
    QTest::addColumn<QString>("name");
    // The first bytes that tell the formats apart: the byte order mark and first title for CSV,
    // the ZIP signature for the workbook, the PDF header.
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("csv") << "list.csv" << QByteArray("\xEF\xBB\xBF№;");
    QTest::newRow("xlsx") << "list.xlsx" << QByteArray("PK");
    QTest::newRow("pdf") << "list.pdf" << QByteArray("%PDF");
}

void ListWritersTest::save_eachFormat_nothingLeftBeside()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    // The format is dereferenced unchecked, so each name in the table needs an extension that
    // formatOf knows.
    ListFile::save(smallList(), file, *ListFile::formatOf(name), ListFile::Existing::Refuse);
    QVERIFY(readAll(file).startsWith(start));
    // The listing includes hidden files, so a temporary file forgotten beside the list would show
    // up as a second name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    // Neither the group nor other users may read the saved list, whichever format wrote it.
    QCOMPARE(QFile::permissions(file) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

void ListWritersTest::save_existingFile_refusedOrReplaced()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.csv"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    try {
        ListFile::save(smallList(), file, ListFile::Format::Csv, ListFile::Existing::Refuse);
        // Reached only if save returned without throwing; the refusal itself lands in the catch
        // below.
        QFAIL("an existing file was replaced");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("уже существует")), qPrintable(e.text()));
    }
    QCOMPARE(readAll(file), QByteArray("kept"));
    ListFile::save(smallList(), file, ListFile::Format::Csv, ListFile::Existing::Replace);
    // Replacing leaves exactly the bytes of the CSV writer, with nothing of the earlier "kept".
    QCOMPARE(readAll(file), ListCsv::toCsv(smallList()));
    QCOMPARE(hiddenFiles(dir.path()), QStringList{});
}

void ListWritersTest::save_missingFolder_nothingWritten()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("нет такой/list.pdf"));
    try {
        ListFile::save(smallList(), file, ListFile::Format::Pdf, ListFile::Existing::Refuse);
        QFAIL("written into a folder that does not exist");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("не найдена")), qPrintable(e.text()));
    }
    // The missing folder must not have been created either, so the parent has to be empty.
    QVERIFY(QDir(dir.path()).isEmpty());
}

void ListWritersTest::save_failingMidway_nothingInPlace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("replacing");
    for (const char *name : {"list.csv", "list.xlsx", "list.pdf"}) {
        QTest::addRow("%s, a new file", name) << name << false;
        QTest::addRow("%s, replacing one", name) << name << true;
    }
}

// The disk fills while the list is being written: the error names the
// file, and the folder holds what it held before, an earlier file under the
// name unchanged.
void ListWritersTest::save_failingMidway_nothingInPlace()
{
    QFETCH(QString, name);
    QFETCH(bool, replacing);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    // The earlier file is written and closed before the size limit is set, and the listing is
    // taken after it, so `before` is empty for a new file and holds one name when replacing.
    if (replacing) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // So many pupils that every format, the compressed workbook too, has to grow past 32 KB; with
    // a short list the save would succeed and the test would fail at QFAIL.
    const PupilList list = demoList(4000, false);
    {
        // No file of this process grows past 32 KB: a write beyond fails
        // as on a full disk instead of stopping the process.
        const TestPlatform::FileSizeLimit small(32 * 1024);
        // Without a limit in force the save would simply succeed, so this is checked first. The
        // limit lasts only to the end of the block, leaving the checks after it unrestricted.
        QVERIFY(small.isSet());
        try {
            ListFile::save(list, file, *ListFile::formatOf(name),
                           replacing ? ListFile::Existing::Replace : ListFile::Existing::Refuse);
            QFAIL("the list was written past the limit");
        } catch (const DbError &e) {
            // The message names the file the user asked for, not a temporary one, and is the same
            // for all three formats.
            QCOMPARE(e.text(), QStringLiteral("Не удалось записать файл «%1»; список не записан").arg(file));
        }
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    if (replacing)
        QCOMPARE(readAll(file), QByteArray("kept"));
}

void ListWritersTest::moveIntoPlace_fileThatAppeared_neverReplaced()
{
    QTemporaryDir dir;
    const QString temporary = dir.filePath(QStringLiteral(".list.csv.tmp"));
    const QString file = dir.filePath(QStringLiteral("list.csv"));
    // Sets up the moment when the list is finished under its temporary name and another file has
    // meanwhile taken the final one. Calling moveIntoPlace directly needs no exact timing during a
    // save.
    for (const auto &[name, bytes] : {std::pair{temporary, QByteArray("new")}, std::pair{file, QByteArray("other")}}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QVERIFY_THROWS_EXCEPTION(DbError, ListFile::moveIntoPlace(temporary, file, ListFile::Existing::Refuse));
    QCOMPARE(readAll(file), QByteArray("other"));
    // A refused move also deletes the temporary file, so the caller has nothing left to clear
    // away.
    QVERIFY(!QFile::exists(temporary));
}

void ListWritersTest::removeLeftovers_onlyUnfinishedLists_data()
{
    // The names removed share one shape: a leading dot, a name, a dot and a known extension in
    // either case, then a dot and six letters or digits. The rows marked false each miss one part;
    // ".список.csv.Ab12C", for instance, ends in five characters.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    QTest::newRow("csv") << ".Список учеников.csv.a1B2c3" << true;
    QTest::newRow("xlsx") << ".Список.xlsx.ZZ99zz" << true;
    QTest::newRow("pdf, upper case") << ".LIST.PDF.abcdef" << true;
    QTest::newRow("another kind") << ".заметки.txt.Ab12Cd" << false;
    QTest::newRow("old Excel") << ".список.xls.Ab12Cd" << false;
    QTest::newRow("a list itself") << "список.csv" << false;
    QTest::newRow("not hidden") << "список.csv.Ab12Cd" << false;
    QTest::newRow("suffix too short") << ".список.csv.Ab12C" << false;
    QTest::newRow("no dot before the extension") << ".списокcsv.Ab12Cd" << false;
}

// What a save killed midway leaves, for each format written, and nothing
// that only looks like it.
void ListWritersTest::removeLeftovers_onlyUnfinishedLists()
{
    QFETCH(QString, name);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The result lists bare file names without the folder. The next check compares it with the
    // disk, so a name cannot be reported and left there, or deleted without being reported.
    QCOMPARE(ListFile::removeLeftovers(dir.path()), removed ? QStringList{name} : QStringList{});
    QCOMPARE(QFileInfo::exists(dir.filePath(name)), !removed);
}

// Supplies main() with the Qt application object that drawing text into a PDF needs. The moc
// include after it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ListWritersTest)
#include "tst_listwriters.moc"

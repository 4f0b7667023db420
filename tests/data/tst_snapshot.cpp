// The client-side rows: one UTF-8 arena with cell offsets, where a cell ends
// where the next one begins, or at its row's end for the last column.

#include "data/rows/DistinctValues.h"
#include "data/rows/RussianText.h"
#include "data/rows/Snapshot.h"
#include "data/rows/SpareRows.h"

#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <optional>

namespace {

using Cell = std::optional<QString>; // std::nullopt: NULL
using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

std::vector<ColumnInfo> threeColumns()
{
    return {{QStringLiteral("№"), true, true, 0},
            {QStringLiteral("Фамилия"), false, false, 50},
            {QStringLiteral("Домашний телефон"), false, false, 50}};
}

Snapshot::RowValues valuesOf(const Row &row)
{
    Snapshot::RowValues v;
    for (const Cell &c : row) {
        v.nulls.push_back(!c.has_value());
        v.texts.push_back(c.value_or(QString()));
    }
    return v;
}

void read(Snapshot &snap, const Rows &rows)
{
    for (const Row &row : rows) {
        snap.beginRow();
        for (const Cell &c : row) {
            if (c) {
                const QByteArray u = c->toUtf8();
                snap.addCell(u.constData(), std::size_t(u.size()));
            } else {
                snap.addCell(nullptr, 0);
            }
        }
    }
    snap.finishReading();
}

// Every cell of every row, compared with what the rows should hold.
void compareRows(const Snapshot &snap, const Rows &expected)
{
    QCOMPARE(snap.rowCount(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        for (int c = 0; c < snap.columnCount(); ++c) {
            const Cell &want = expected[r][std::size_t(c)];
            const QByteArray u = want.value_or(QString()).toUtf8();
            if (snap.isNull(r, c) == !want.has_value() && snap.text(r, c) == want.value_or(QString())
                && snap.utf8(r, c) == std::string_view(u.constData(), std::size_t(u.size())))
                continue;
            const QByteArray where = QByteArray("row ") + QByteArray::number(qulonglong(r)) + " column "
                + QByteArray::number(c) + ": " + (snap.isNull(r, c) ? QByteArray("NULL") : snap.text(r, c).toUtf8())
                + " instead of " + (want ? u : QByteArray("NULL"));
            QFAIL(where.constData());
        }
    }
}

// NULL and empty texts on every side of one another, the last column
// included: these are where a wrong end offset shows.
Rows startRows()
{
    return {
        {QStringLiteral("1"), QStringLiteral("Иванова"), std::nullopt},
        {QStringLiteral("2"), QString(""), QStringLiteral("8-800-555")},
        {QStringLiteral("3"), std::nullopt, QString("")},
        {QStringLiteral("4"), QStringLiteral("Ёлкин"), QStringLiteral("Ж")},
    };
}

} // namespace

class SnapshotTest : public QObject {
    Q_OBJECT

private slots:
    void readCells_nullAndEmptyApart();
    void readCells_utf8RoundTrip_data();
    void readCells_utf8RoundTrip();
    void readCells_anyLength_keptToTheByte_data();
    void readCells_anyLength_keptToTheByte();
    void rowChange_keepsOtherRows_data();
    void rowChange_keepsOtherRows();
    void rowChanges_inSequence_keepEveryRow();
    void nextSnapshot_afterLargeOne_holdsOnlyItsOwnRows();
    void longRows_keptWhole_data();
    void longRows_keptWhole();
    void orderBy_sameAsStableSortByKey_data();
    void orderBy_sameAsStableSortByKey();
    void orderBy_edgeRows_sameAsStableSort_data();
    void orderBy_edgeRows_sameAsStableSort();
    void distinctValues_sharedHashes_keptApart_data();
    void distinctValues_sharedHashes_keptApart();
    void readAgain_sameAsReadAnew_data();
    void readAgain_sameAsReadAnew();
    void readAgain_cutShort_earlierRowsBack_data();
    void readAgain_cutShort_earlierRowsBack();
};

void SnapshotTest::readCells_nullAndEmptyApart()
{
    Snapshot snap(threeColumns());
    const Rows rows = {
        {std::nullopt, std::nullopt, std::nullopt},
        {QString(""), QString(""), QString("")},
        {std::nullopt, QString(""), std::nullopt},
        {QString(""), std::nullopt, QString("")},
    };
    read(snap, rows);
    compareRows(snap, rows);
}

void SnapshotTest::readCells_utf8RoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Cyrillic with Ё") << QStringLiteral("Ёлкина Алёна Пётровна");
    QTest::newRow("school with number sign") << QStringLiteral("Школа №5 «Радуга»");
    QTest::newRow("beyond the BMP") << QStringLiteral("Смайлик 🙂 и 𝄞");
    QTest::newRow("quotes and line break") << QStringLiteral("О'Коннор \"Шон\"\nвторая строка");
    QTest::newRow("one letter") << QStringLiteral("Я");
}

void SnapshotTest::readCells_utf8RoundTrip()
{
    QFETCH(QString, text);
    // Read from the database's bytes, then given back as the stored value
    // of a changed and of a new row: all three must come out the same.
    Snapshot snap(threeColumns());
    Rows rows = {{QStringLiteral("1"), text, text}};
    read(snap, rows);
    compareRows(snap, rows);

    snap.replaceRow(0, valuesOf({QStringLiteral("1"), text + u'!', text}));
    snap.insertRow(0, valuesOf({QStringLiteral("2"), text, text + u'?'}));
    compareRows(snap, {{QStringLiteral("2"), text, text + u'?'}, {QStringLiteral("1"), text + u'!', text}});
}

void SnapshotTest::readCells_anyLength_keptToTheByte_data()
{
    // Short cells are copied in moves of four, eight and sixteen bytes that
    // overlap; the lengths on either side of each move's size.
    QTest::addColumn<int>("length");
    for (int length : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 100})
        QTest::addRow("%d bytes", length) << length;
}

void SnapshotTest::readCells_anyLength_keptToTheByte()
{
    QFETCH(int, length);
    QString text, other;
    for (int i = 0; i < length; ++i) {
        text += QChar(u'a' + i % 26);
        other += QChar(u'A' + (i * 7) % 26);
    }
    // Cells of that length beside cells of others, each told from its
    // neighbours by its own bytes.
    Snapshot snap(threeColumns());
    Rows rows = {{text, other, text.left(length / 2)}, {other.right(length - 1), text, QStringLiteral("x")}};
    read(snap, rows);
    compareRows(snap, rows);
}

void SnapshotTest::rowChange_keepsOtherRows_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("nullAtEnd"); // the given row's last column is NULL

    for (const char *change : {"replace", "insert"}) {
        for (int row : {0, 1, 3}) {
            for (bool nullAtEnd : {false, true}) {
                const QByteArray name = QByteArray(change) + " row " + QByteArray::number(row)
                    + (nullAtEnd ? ", NULL last cell" : ", text last cell");
                QTest::newRow(name.constData()) << QString::fromLatin1(change) << row << nullAtEnd;
            }
        }
    }
    QTest::newRow("insert after the last row") << "insert" << 4 << false;
    for (int row : {0, 1, 3})
        QTest::newRow(("remove row " + QByteArray::number(row)).constData()) << "remove" << row << false;
}

void SnapshotTest::rowChange_keepsOtherRows()
{
    QFETCH(QString, change);
    QFETCH(int, row);
    QFETCH(bool, nullAtEnd);

    Snapshot snap(threeColumns());
    Rows expected = startRows();
    read(snap, expected);

    // Longer than any text read, so its cells spill past where old ones ended.
    const Row given = {QStringLiteral("10"), QStringLiteral("Щукина-Длинная-Фамилия"),
                       nullAtEnd ? Cell() : Cell(QStringLiteral("+7 (999) 000-00-00"))};
    const auto at = std::size_t(row);
    if (change == u"replace") {
        snap.replaceRow(at, valuesOf(given));
        expected[at] = given;
    } else if (change == u"insert") {
        snap.insertRow(at, valuesOf(given));
        expected.insert(expected.begin() + row, given);
    } else {
        snap.removeRow(at);
        expected.erase(expected.begin() + row);
    }
    compareRows(snap, expected);
}

void SnapshotTest::rowChanges_inSequence_keepEveryRow()
{
    Snapshot snap(threeColumns());
    Rows expected = startRows();
    read(snap, expected);

    auto replace = [&](std::size_t r, const Row &v) {
        snap.replaceRow(r, valuesOf(v));
        expected[r] = v;
    };
    auto insert = [&](std::size_t r, const Row &v) {
        snap.insertRow(r, valuesOf(v));
        expected.insert(expected.begin() + std::ptrdiff_t(r), v);
    };
    auto remove = [&](std::size_t r) {
        snap.removeRow(r);
        expected.erase(expected.begin() + std::ptrdiff_t(r));
    };

    // A row changed twice, a new row changed after it was stored, rows
    // removed around new ones: what a session of typing does to a view.
    replace(3, {QStringLiteral("4"), QStringLiteral("Ёлкина"), QStringLiteral("Ж")});
    replace(3, {QStringLiteral("4"), QString(""), std::nullopt});
    insert(0, {QStringLiteral("5"), QStringLiteral("Новикова"), QString("")});
    replace(0, {QStringLiteral("5"), QStringLiteral("Новикова"), QStringLiteral("12-34-56")});
    remove(2);
    insert(2, {QStringLiteral("6"), std::nullopt, std::nullopt});
    insert(5, {QStringLiteral("7"), QStringLiteral("Последняя"), QStringLiteral("конец")});
    replace(1, {QStringLiteral("1"), QStringLiteral("Иванова-Петрова"), std::nullopt});
    remove(0);
    compareRows(snap, expected);
}

void SnapshotTest::longRows_keptWhole_data()
{
    // A row's cell ends are counted in two bytes from its start; rows
    // longer than that keep them elsewhere, read or written later.
    QTest::addColumn<Rows>("rows");
    const QString longText(20000, QChar(u'Щ')); // 40,000 bytes of UTF-8
    QTest::newRow("long cell in the middle")
        << Rows{{QStringLiteral("1"), longText, QStringLiteral("x")}, {QStringLiteral("2"), QStringLiteral("a"), std::nullopt}};
    QTest::newRow("long last cell then NULL row")
        << Rows{{QStringLiteral("1"), QStringLiteral("b"), longText}, {std::nullopt, std::nullopt, std::nullopt}};
    QTest::newRow("just below and above the limit")
        << Rows{{QStringLiteral("1"), QString(32766, QChar(u'a')), QString()},
                {QStringLiteral("2"), QString(32767, QChar(u'a')), QStringLiteral("c")},
                {QStringLiteral("3"), QString(32768, QChar(u'a')), std::nullopt}};
}

void SnapshotTest::longRows_keptWhole()
{
    QFETCH(Rows, rows);
    Snapshot snap(threeColumns());
    read(snap, rows);
    compareRows(snap, rows);
    // Changed rows are written the same way.
    Rows expected = rows;
    const Row changed = {QStringLiteral("9"), QString(17000, QChar(u'Ё')), QStringLiteral("z")};
    snap.replaceRow(1, valuesOf(changed));
    expected[1] = changed;
    snap.insertRow(0, valuesOf(changed));
    expected.insert(expected.begin(), changed);
    compareRows(snap, expected);
}

void SnapshotTest::nextSnapshot_afterLargeOne_holdsOnlyItsOwnRows()
{
    // A large snapshot's memory is handed to the next one through their
    // spare: nothing of the old rows may show through.
    Rows large;
    for (int i = 0; i < 30000; ++i)
        large.push_back({QString::number(i), QStringLiteral("Старая фамилия %1").arg(i), QString(300, QChar(u'ж'))});
    const ReadInto into{nullptr, nullptr, std::make_shared<SpareRows>()};
    {
        Snapshot old(threeColumns(), into);
        read(old, large);
        QVERIFY(old.textBytes() > SpareRows::kWorthKeeping); // worth keeping for the next one
    }
    Snapshot next(threeColumns(), into);
    QCOMPARE(next.rowCount(), std::size_t(0));
    QCOMPARE(next.textBytes(), std::size_t(0));
    read(next, startRows());
    compareRows(next, startRows());
}

namespace {

// Addresses as a town's are: a dozen streets, so that a street's values
// share the start of their sort keys and are told apart by house and flat
// numbers further on, some written with Ё or with a small letter, which
// Russian order puts next to their like.
QString addressOf(int v)
{
    static const QStringList streets = {"ул. Ленина", "ул. ленина", "ул. Зелёная", "ул. Зеленая", "пр. Мира",
                                        "пер. Лесной", "ул. Садовая", "ул. Школьная", "ул. Набережная", "ул. Центральная",
                                        "ул. Молодёжная", "ул. Пушкина"};
    QString address = QStringLiteral("%1, д. %2").arg(streets[v % streets.size()]).arg(v / 12 % 90 + 1);
    if (v % 7)
        address += QStringLiteral(", кв. %1").arg(v / 1080 + 1);
    return address;
}

// Many distinct surnames (enough that their order is kept between sorts),
// a quarter of them repeated, some sharing a long start, some NULL or empty,
// or addresses in their place; phones that repeat a few values, so that rows
// equal in one column differ in the other.
Rows manyRows(int count, bool addresses = false)
{
    Rows rows;
    const QString longStart = QStringLiteral("Длинная-длинная-длинная-фамилия-");
    for (int i = 0; i < count; ++i) {
        const int v = int((qint64(i) * 7919) % (count * 3 / 4));
        Cell surname;
        if (i % 97 == 0)
            surname = std::nullopt;
        else if (i % 89 == 0)
            surname = QString("");
        else if (v % 5 == 0)
            surname = longStart + QString::number(v);
        else if (addresses)
            surname = addressOf(v);
        else
            surname = QStringLiteral("%1ова %2").arg(v % 3 ? QStringLiteral("Ёж") : QStringLiteral("еж")).arg(v);
        // Numbers mostly in order, some repeated, some far behind (as a
        // server writes changed rows at the end), some NULL.
        Cell number = QString::number(i - i % 3);
        if (i % 1013 == 0)
            number = std::nullopt;
        else if (i % 1000 == 999)
            number = QString::number(i - 500);
        rows.push_back({number, surname, QStringLiteral("тел. %1").arg((i * 31) % 7)});
    }
    return rows;
}

// The rows stably sorted by each column in turn, as orderBy must order
// them: NULL first, then by sort key; number columns by value.
void stableSort(Rows &rows, int col)
{
    const RussianCollator collator;
    std::vector<std::string> keys(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Cell &c = rows[r][std::size_t(col)];
        if (!c)
            continue;
        if (col == 0) {
            keys[r] = QStringLiteral("%1").arg(c->toLongLong(), 20, 10, QChar(u'0')).toStdString();
        } else {
            const QByteArray u = c->toUtf8();
            collator.appendSortKey({u.constData(), std::size_t(u.size())}, keys[r]);
        }
        keys[r].insert(keys[r].begin(), '\x01');
    }
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    Rows sorted;
    for (std::size_t r : order)
        sorted.push_back(rows[r]);
    rows = std::move(sorted);
}

} // namespace

void SnapshotTest::orderBy_sameAsStableSortByKey_data()
{
    // Columns ordered by in turn; "read" puts the rows back as read, as a
    // new sort of an unchanged register does; "change" replaces a row.
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("addresses");
    QTest::newRow("by surname") << 12000 << QStringList{"1"} << false;
    QTest::newRow("by surname twice from the rows as read") << 12000 << QStringList{"1", "read", "1"} << false;
    QTest::newRow("by surname, then phone, then surname again") << 12000 << QStringList{"1", "read", "2", "1"} << false;
    QTest::newRow("by phone, then surname after a sort by it")
        << 12000 << QStringList{"1", "read", "2", "1", "read", "1"} << false;
    QTest::newRow("by number, rows as read nearly in order") << 12000 << QStringList{"0"} << false;
    QTest::newRow("by number after surname") << 12000 << QStringList{"1", "0"} << false;
    QTest::newRow("changed row, then by surname again") << 12000 << QStringList{"1", "change", "read", "1"} << false;
    // More distinct values than two bytes number.
    QTest::newRow("many values: by surname, then phone, then surname again")
        << 90000 << QStringList{"1", "read", "1", "read", "2", "1"} << false;
    // Rows enough to be ordered on every core, with values that share the
    // first bytes of their keys by the thousand.
    QTest::newRow("many rows of addresses: by address, phone, address again")
        << 70000 << QStringList{"1", "read", "2", "read", "1"} << true;
    QTest::newRow("many rows of addresses: by address after a sort by phone")
        << 70000 << QStringList{"2", "1"} << true;
    QTest::newRow("many rows of addresses, one changed: by address") << 70000 << QStringList{"change", "1"} << true;
}

void SnapshotTest::orderBy_sameAsStableSortByKey()
{
    QFETCH(int, rowCount);
    QFETCH(QStringList, steps);
    QFETCH(bool, addresses);
    const Rows asRead = manyRows(rowCount, addresses);
    Rows expected = asRead;
    Snapshot snap(threeColumns());
    read(snap, asRead);
    const RussianCollator collator;
    for (const QString &step : steps) {
        if (step == u"read") {
            snap.restoreReadOrder();
            if (snap.isAsRead())
                expected = asRead;
        } else if (step == u"change") {
            const Row changed = {QStringLiteral("5"), QStringLiteral("Аардварк"), QStringLiteral("тел. 0")};
            snap.replaceRow(5, valuesOf(changed));
            expected[5] = changed;
        } else {
            snap.orderBy(step.toInt(), collator);
            stableSort(expected, step.toInt());
        }
        compareRows(snap, expected);
    }
}

namespace {

// Rows of one kind of column that ordering must take apart: `count` rows
// whose surname is made by `surname(i)`, numbers counting down (so that a
// sort by them reverses the rows) and phones repeating a few values.
Rows rowsOf(int count, const std::function<Cell(int)> &surname)
{
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({QString::number(count - i), surname(i), QStringLiteral("тел. %1").arg(i % 5)});
    return rows;
}

} // namespace

void SnapshotTest::orderBy_edgeRows_sameAsStableSort_data()
{
    // Rows are taken sixteen thousand at a time (16384) by each core: the
    // counts around those borders decide how many cores share the work.
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("steps");
    const QStringList surname = {"1"}, everyColumn = {"1", "read", "2", "read", "0", "1"};
    QTest::newRow("no rows") << 0 << "few" << everyColumn;
    QTest::newRow("one row") << 1 << "few" << everyColumn;
    QTest::newRow("every value NULL") << 40000 << "null" << everyColumn;
    QTest::newRow("one value in every row") << 40000 << "same" << surname;
    QTest::newRow("NULL and empty among a few values") << 5000 << "few" << everyColumn;
    QTest::newRow("one row less than a chunk") << 16383 << "few" << surname;
    QTest::newRow("one chunk") << 16384 << "few" << surname;
    QTest::newRow("one row past a chunk") << 16385 << "distinct" << surname;
    QTest::newRow("two chunks and one row, every value distinct") << 32769 << "distinct" << everyColumn;
    QTest::newRow("five chunks, every value distinct") << 5 * 16384 << "distinct" << surname;
    // More values than a core ranks alone share the first bytes of their
    // keys, and further bytes, and whole keys beyond what is compared
    // sixteen bytes at a time.
    QTest::newRow("thousands of values with a long start alike") << 40000 << "long start" << surname;
    QTest::newRow("thousands alike, on one core") << 16000 << "long start" << surname;
    QTest::newRow("two long starts of thousands each") << 40000 << "two long starts" << surname;
    // A column whose first rows hold a few values, so that one core takes
    // it, and whose later ones hold tens of thousands: as read, and from
    // another order.
    QTest::newRow("few values first, then tens of thousands")
        << 16384 + 80000 << "few, then many" << QStringList{"1", "0", "1"};
    // Numbers of one to six digits, so that byte order would be wrong.
    QTest::newRow("by number, counting down across chunks") << 70000 << "few" << QStringList{"0"};
    QTest::newRow("by number after a sort by surname") << 70000 << "few" << QStringList{"1", "0", "read", "0"};
}

void SnapshotTest::orderBy_edgeRows_sameAsStableSort()
{
    QFETCH(int, rowCount);
    QFETCH(QString, kind);
    QFETCH(QStringList, steps);
    const QString longStart = QString(QStringLiteral("Школьная-")).repeated(12);
    const std::function<Cell(int)> surname = [&](int i) -> Cell {
        if (kind == u"null")
            return std::nullopt;
        if (kind == u"same")
            return QStringLiteral("Иванов");
        if (kind == u"distinct")
            return QStringLiteral("Фамилия %1").arg((qint64(i) * 7919) % rowCount);
        if (kind == u"long start")
            return longStart + QString::number(i % 9000);
        if (kind == u"few, then many" && i >= 16384)
            return i % 13 == 0 ? Cell(std::nullopt) : Cell(QStringLiteral("Фамилия %1").arg(i));
        if (kind == u"two long starts")
            return (i % 2 ? longStart : QStringLiteral("Улица-").repeated(20)) + QString::number(i % 18000 / 2);
        if (i % 13 == 0)
            return std::nullopt;
        if (i % 11 == 0)
            return QString("");
        static const QStringList few = {"Иванов", "иванов", "Ёлкин", "Елкин", "Abbot", "2А", "10А", "Яковлев"};
        return few[i % few.size()];
    };
    const Rows asRead = rowsOf(rowCount, surname);
    Rows expected = asRead;
    Snapshot snap(threeColumns());
    read(snap, asRead);
    const RussianCollator collator;
    for (const QString &step : steps) {
        if (step == u"read") {
            snap.restoreReadOrder();
            expected = asRead;
        } else {
            snap.orderBy(step.toInt(), collator);
            stableSort(expected, step.toInt());
        }
        compareRows(snap, expected);
    }
}

namespace {

// Hashes that make texts share them: one for all, or one by length.
struct OneHash {
    std::size_t operator()(std::string_view) const { return 42; }
};
struct LengthHash {
    std::size_t operator()(std::string_view v) const { return v.size(); }
};

template <typename Hash>
void countDistinct(const std::vector<std::string> &texts, std::vector<std::uint32_t> &numbers,
                   std::vector<std::uint32_t> &rows, std::vector<std::uint32_t> &firsts)
{
    const auto text = [&](std::uint32_t block) { return std::string_view(texts[block]); };
    DistinctValues<decltype(text), Hash> values(text);
    for (std::uint32_t i = 0; i < texts.size(); ++i)
        numbers.push_back(values.add(i, texts[i]));
    for (std::uint32_t d = 0; d < values.count(); ++d) {
        rows.push_back(values.rows(d));
        firsts.push_back(values.firstBlock(d));
    }
}

} // namespace

void SnapshotTest::distinctValues_sharedHashes_keptApart_data()
{
    QTest::addColumn<QString>("hash");
    QTest::newRow("every text one hash") << "one";
    QTest::newRow("texts of one length one hash") << "length";
    QTest::newRow("the texts' own hashes") << "own";
}

void SnapshotTest::distinctValues_sharedHashes_keptApart()
{
    // Values found as a std::map finds them, numbered in the order first
    // met; enough of them that the table grows more than once.
    QFETCH(QString, hash);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i)
        texts.push_back(QStringLiteral("Ёж %1").arg((i * 37) % 1100).toStdString());
    texts.push_back("");
    texts.push_back("");
    std::vector<std::uint32_t> numbers, rows, firsts;
    if (hash == u"one")
        countDistinct<OneHash>(texts, numbers, rows, firsts);
    else if (hash == u"length")
        countDistinct<LengthHash>(texts, numbers, rows, firsts);
    else
        countDistinct<std::hash<std::string_view>>(texts, numbers, rows, firsts);

    std::map<std::string, std::uint32_t> numberOf;
    std::vector<std::uint32_t> wantRows, wantFirsts;
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
        const auto [at, added] = numberOf.try_emplace(texts[i], std::uint32_t(wantRows.size()));
        if (added) {
            wantRows.push_back(0);
            wantFirsts.push_back(i);
        }
        ++wantRows[at->second];
        QCOMPARE(numbers[i], at->second);
    }
    QCOMPARE(rows, wantRows);
    QCOMPARE(firsts, wantFirsts);
}

namespace {

// The rows a register may hold when read again after another program's
// writes, made from the rows read before.
using Change = std::function<void(Rows &)>;

// Rows of many surnames (their order is kept between sorts), with one row
// too long for its ends to fit in two bytes.
Rows rowsToReadAgain()
{
    Rows rows = manyRows(20000);
    rows[7][1] = QString(20000, QChar(u'Щ'));
    return rows;
}

} // namespace

void SnapshotTest::readAgain_sameAsReadAnew_data()
{
    QTest::addColumn<Change>("change");
    // Whether the text read again is held once (the rows left as they were
    // are not copied), and whether the orders worked out before still hold.
    QTest::addColumn<bool>("heldOnce");
    QTest::addColumn<bool>("ordersKept");
    const Row added = {QStringLiteral("99999"), QStringLiteral("Новенькая"), std::nullopt};
    QTest::newRow("nothing changed") << Change([](Rows &) {}) << true << true;
    QTest::newRow("one row changed") << Change([](Rows &r) { r[500][2] = QStringLiteral("8-900"); }) << true << false;
    QTest::newRow("a cell made NULL, another made empty") << Change([](Rows &r) {
        r[3][2] = std::nullopt;
        r[4][1] = QString("");
    }) << true << false;
    QTest::newRow("the first, last and some rows deleted") << Change([](Rows &r) {
        r.erase(r.begin() + 12000, r.begin() + 12003);
        r.erase(r.begin() + 100);
        r.pop_back();
        r.erase(r.begin());
    }) << true << false;
    QTest::newRow("rows added at the end and in between") << Change([added](Rows &r) {
        r.push_back(added);
        r.insert(r.begin() + 300, added);
    }) << true << false;
    QTest::newRow("a changed row written at the end") << Change([](Rows &r) {
        Row moved = r[40];
        moved[1] = QStringLiteral("Перемещённая");
        r.erase(r.begin() + 40);
        r.push_back(moved);
    }) << true << false;
    QTest::newRow("the long row changed") << Change([](Rows &r) { r[7][2] = QStringLiteral("новый"); }) << true << false;
    QTest::newRow("the long row deleted") << Change([](Rows &r) { r.erase(r.begin() + 7); }) << true << false;
    QTest::newRow("rows in the opposite order") << Change([](Rows &r) { std::reverse(r.begin(), r.end()); }) << false
                                               << false;
    QTest::newRow("every row changed") << Change([](Rows &r) {
        for (Row &row : r)
            row[2] = QStringLiteral("другой");
    }) << false << false;
    QTest::newRow("every row deleted") << Change([](Rows &r) { r.clear(); }) << false << false;
}

void SnapshotTest::readAgain_sameAsReadAnew()
{
    QFETCH(Change, change);
    QFETCH(bool, heldOnce);
    QFETCH(bool, ordersKept);
    const Rows before = rowsToReadAgain();
    Rows after = before;
    change(after);
    const RussianCollator collator;

    auto earlier = std::make_unique<Snapshot>(threeColumns());
    read(*earlier, before);
    earlier->orderBy(1, collator);
    earlier->restoreReadOrder();
    const std::size_t keptOrder = earlier->keptOrderBytes();
    QVERIFY(keptOrder > 0);
    const std::size_t earlierText = earlier->textBytes();

    const auto again = std::make_unique<Snapshot>(threeColumns(), ReadInto{nullptr, earlier.get(), nullptr});
    QCOMPARE(earlier->rowCount(), std::size_t(0));
    read(*again, after);
    QVERIFY(earlier->gaveRowsAway());
    earlier.reset();
    compareRows(*again, after);
    QVERIFY(again->isAsRead());

    Snapshot anew(threeColumns());
    read(anew, after);
    if (heldOnce)
        QVERIFY2(again->textBytes() <= earlierText + 64 * 1024,
                 qPrintable(QStringLiteral("%1 bytes of text after reading again, %2 before")
                                .arg(again->textBytes())
                                .arg(earlierText)));
    // Text no row takes any more never makes up more than a quarter.
    QVERIFY(again->textBytes() <= anew.textBytes() * 4 / 3 + 64 * 1024);
    QCOMPARE(again->keptOrderBytes() > 0, ordersKept);

    // The rows read again order, change and go back to the order read as
    // any others do.
    Rows expected = after;
    again->orderBy(1, collator);
    stableSort(expected, 1);
    compareRows(*again, expected);
    again->restoreReadOrder();
    compareRows(*again, after);
    if (!after.empty()) {
        const Row changed = {QStringLiteral("1"), QStringLiteral("Аардварк"), QStringLiteral("тел. 0")};
        again->replaceRow(after.size() - 1, valuesOf(changed));
        expected = after;
        expected.back() = changed;
        compareRows(*again, expected);
    }
}

void SnapshotTest::readAgain_cutShort_earlierRowsBack_data()
{
    // Rows read before the reading stopped (a failure, the user's cancel).
    QTest::addColumn<int>("rowsRead");
    QTest::addColumn<bool>("othersChanged");
    QTest::newRow("before the first row") << 0 << false;
    QTest::newRow("halfway, the rows as they were") << 10000 << false;
    QTest::newRow("halfway, the rows changed") << 10000 << true;
    QTest::newRow("every row, the reading not finished") << 20000 << true;
}

void SnapshotTest::readAgain_cutShort_earlierRowsBack()
{
    QFETCH(int, rowsRead);
    QFETCH(bool, othersChanged);
    const Rows before = rowsToReadAgain();
    Rows other = before;
    if (othersChanged)
        for (Row &row : other)
            row[2] = QString(60, QChar(u'ж'));
    const RussianCollator collator;
    Snapshot earlier(threeColumns());
    read(earlier, before);
    earlier.orderBy(1, collator);
    const std::size_t keptOrder = earlier.keptOrderBytes();
    const std::size_t earlierText = earlier.textBytes();
    {
        Snapshot again(threeColumns(), ReadInto{nullptr, &earlier, nullptr});
        for (int r = 0; r < rowsRead; ++r) {
            again.beginRow();
            for (const Cell &c : other[std::size_t(r)]) {
                const QByteArray u = c.value_or(QString()).toUtf8();
                again.addCell(c ? u.constData() : nullptr, std::size_t(u.size()));
            }
        }
    }
    QVERIFY(!earlier.gaveRowsAway());
    QCOMPARE(earlier.textBytes(), earlierText);
    QCOMPARE(earlier.keptOrderBytes(), keptOrder);
    compareRows(earlier, before); // in the order read, the one sort undone
    Rows expected = before;
    earlier.orderBy(1, collator);
    stableSort(expected, 1);
    compareRows(earlier, expected);

    // A snapshot made later on the same thread is read on its own.
    Snapshot next(threeColumns());
    read(next, startRows());
    compareRows(next, startRows());
    QCOMPARE(earlier.rowCount(), before.size());
}

QTEST_GUILESS_MAIN(SnapshotTest)
#include "tst_snapshot.moc"

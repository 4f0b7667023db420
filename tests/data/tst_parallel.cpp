// Work shared out over the cores: every item done once, the sort the same as
// one thread's, a failure in any task reported to the caller.

#include "data/rows/Parallel.h"

#include <QTest>
#include <algorithm>
#include <atomic>
#include <random>
#include <stdexcept>
#include <vector>

// Runs each function of Parallel on real threads and judges it by its result alone: counts per
// item, equality with std::sort, and the exception that reaches the caller.
class ParallelTest : public QObject {
    Q_OBJECT

private slots:
    void forEach_doesEveryItemOnce_data();
    void forEach_doesEveryItemOnce();
    void sort_sameAsOneThread_data();
    void sort_sameAsOneThread();
    void run_failingTask_throwsAfterAllEnded();
};

void ParallelTest::forEach_doesEveryItemOnce_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("workers");
    QTest::newRow("none") << 0 << 4;
    QTest::newRow("fewer items than workers") << 3 << 8;
    QTest::newRow("many items") << 10000 << 8;
    QTest::newRow("one worker") << 100 << 1;
}

void ParallelTest::forEach_doesEveryItemOnce()
{
    QFETCH(int, items);
    QFETCH(int, workers);
    // Atomic counters, because a faulty split could give one item to two workers at once, and a
    // plain int might lose one of the two increments and hide it.
    std::vector<std::atomic<int>> done(static_cast<std::size_t>(items));
    Parallel::forEach(std::size_t(items), workers, [&](std::size_t i) { ++done[i]; });
    for (int i = 0; i < items; ++i)
        QCOMPARE(done[std::size_t(i)].load(), 1);
}

void ParallelTest::sort_sameAsOneThread_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("arranged"); // how the values stand before
    QTest::newRow("empty") << 0 << 8 << "at random";
    QTest::newRow("small, sorted by one thread") << 5000 << 8 << "at random";
    // 100003 is 7 times 14286 and 1 over, so the parts cannot all be of one length.
    QTest::newRow("parts not dividing it, odd count") << 100003 << 7 << "at random";
    QTest::newRow("two parts") << 65537 << 2 << "at random";
    QTest::newRow("many parts") << 400000 << 16 << "at random";
    QTest::newRow("one value only") << 200000 << 8 << "all equal";
    QTest::newRow("in order already") << 200000 << 8 << "in order";
    QTest::newRow("in the opposite order") << 200000 << 8 << "in the opposite order";
}

void ParallelTest::sort_sameAsOneThread()
{
    QFETCH(int, size);
    QFETCH(int, parts);
    QFETCH(QString, arranged);
    // The seed is fixed, and the standard defines this generator's output, so each run sorts the
    // same values.
    std::mt19937 random(12345);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(size));
    for (std::uint32_t &v : values)
        v = random() % 1000; // many equal values
    if (arranged == u"all equal")
        std::fill(values.begin(), values.end(), 7u);
    else if (arranged == u"in order")
        std::sort(values.begin(), values.end());
    else if (arranged == u"in the opposite order")
        std::sort(values.begin(), values.end(), std::greater<>());
    // Copied before the parallel sort, which works in place.
    std::vector<std::uint32_t> expected = values;
    std::sort(expected.begin(), expected.end());
    // In the empty row data() may be null, so a count of 0 must be accepted with it.
    Parallel::sort(values.data(), values.size(), parts, std::less<>());
    QVERIFY(values == expected);
}

void ParallelTest::run_failingTask_throwsAfterAllEnded()
{
    // Atomic since tasks on several threads raise it.
    std::atomic<int> ended{0};
    bool thrown = false;
    try {
        Parallel::run(6, [&](int i) {
            if (i == 3)
                throw std::runtime_error("task 3");
            ++ended;
        });
    } catch (const std::runtime_error &e) {
        thrown = true;
        QCOMPARE(QByteArray(e.what()), QByteArray("task 3"));
    }
    QVERIFY(thrown);
    // Of tasks 0 to 5 only number 3 throws, before it counts, which leaves 5. A smaller number
    // would mean that run() gave up the other tasks or threw while some were still working, with
    // references to variables of this function.
    QCOMPARE(ended.load(), 5);
}

QTEST_GUILESS_MAIN(ParallelTest)
#include "tst_parallel.moc"

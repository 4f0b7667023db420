// Every pupil's rows read behind the window: the view shows the first ones
// while the others still come, grows as they come, and ends as every row of
// one moment; whatever needs every row waits for them, and a reading that
// fails or is cancelled halfway leaves a closed view that opens again. Run
// once per engine (PUPIL_TEST_ENGINE). The reading is held halfway by a
// gate (support/ReadGate.h) instead of by any timing.

#include "data/engines/sqlite/SqliteEngine.h"
#include "data/schema/DbError.h"
#include "data/schema/LongWork.h"
#include "data/view/Connection.h"
#include "data/view/DataSource.h"
#include "data/view/RecordModel.h"
#include "data/view/RecordView.h"
#include "support/ReadGate.h"
#include "support/OwnServer.h"
#include "support/TestRegister.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <optional>

namespace {

// Enough pupils for the first part to be shown before the rest comes.
constexpr int kPupils = 40000;

// The register, a connection of another desk to it, and the view the
// window shows, with its model, on a connection of its own.
struct Reading {
    TestRegister reg{UnsharedServer::uri()};
    std::unique_ptr<Engine> other;
    QString previousFolder = QDir::currentPath();
    Connection connection;
    RecordView view{&connection};
    DataSource source;
    RecordModel model{&source, {{QStringLiteral("№"), 30}, {QStringLiteral("Фамилия"), 100}}};
    std::optional<ReadGate> gate;

    Reading()
    {
        if (!reg.isValid())
            return;
        reg.fill(kPupils);
        other = reg.open();
        if (TestRegister::onPostgres()) {
            connection.setConnectionString(reg.connectionString());
        } else {
            const QFileInfo file(reg.connectionString());
            QDir::setCurrent(file.absolutePath());
            connection.setConnectionString(file.fileName());
        }
        view.setLoading(true);
        view.setSql(QStringLiteral("select *from BD"));
        view.setRequest(ViewRequest::allPupils());
        view.setLoading(false);
        source.setDataSet(&view);
    }
    ~Reading()
    {
        LongWork::setIndicator({});
        if (gate)
            gate->release();
        view.close();
        gate.reset();
        QDir::setCurrent(previousFolder);
    }

    // The reading, once started, is held after its first half.
    void holdHalfway()
    {
        connection.open();
        gate.emplace(connection.engine(), *other, kPupils / 2);
    }
    // When a wait for the rows shows the busy cursor, `then` runs.
    void whenWaited(std::function<void()> then)
    {
        LongWork::setIndicator([then = std::move(then)](bool shown) {
            if (shown && then)
                then();
        });
    }

    QStringList numbersShown() const
    {
        QStringList out;
        const int col = view.columnIndex(QStringLiteral("№"));
        for (int r = 0; r < view.rowCount(); ++r)
            out << view.text(r, col);
        return out;
    }
    QStringList numbersStored() const
    {
        // In the table's order, as the view reads it (not an index's).
        const auto rows = other->select(QStringLiteral("select * from BD"), {});
        const int col = rows->columnIndex(QStringLiteral("№"));
        QStringList out;
        for (std::size_t r = 0; r < rows->rowCount(); ++r)
            out << rows->text(r, col);
        return out;
    }
    QString surnameOf(const QString &number) const
    {
        const auto rows = other->select(QStringLiteral("select Фамилия from BD where № = ?"),
                                        {Param::fromInteger(number.toLongLong())});
        return rows->rowCount() == 1 ? rows->text(0, 0) : QString();
    }
};

} // namespace

class ReadBehindTest : public QObject {
    Q_OBJECT
private slots:
    // On a server of the program's own: its cases see registers unchanged.
    void initTestCase() { QVERIFY2(UnsharedServer::start(), "the test's own server did not start"); }
    void cleanupTestCase() { UnsharedServer::stop(); }
    void firstRowsShown_restComeAndEndAsTheRegister();
    void readInParts_restComeAndEndAsTheRegister();
    void everyRowNeeded_waitsForTheRest_data();
    void everyRowNeeded_waitsForTheRest();
    void typedDuringReading_storedIntoItsPupil();
    void outsideWriteDuringReading_notSeen();
    void cancelledHalfway_viewClosedAndOpensAgain();
    void connectionLostHalfway_viewClosedAndOpensAgain();
};

void ReadBehindTest::firstRowsShown_restComeAndEndAsTheRegister()
{
    Reading t;
    QVERIFY(t.reg.isValid());
    t.holdHalfway();
    QSignalSpy inserted(&t.model, &QAbstractItemModel::rowsInserted);
    t.view.open();
    // The first part is shown while the rest is held back.
    QVERIFY(t.view.isReading());
    QVERIFY(t.view.isActive());
    const int first = t.model.rowCount();
    QVERIFY2(first > 0 && first < kPupils, qPrintable(QString::number(first)));
    QCOMPARE(t.view.currentRow(), 0);
    t.gate->release();
    // The rest comes in parts, each announced as rows added at the end.
    QTRY_VERIFY_WITH_TIMEOUT(!t.view.isReading(), 60000);
    QCOMPARE(t.model.rowCount(), kPupils);
    QVERIFY(!inserted.isEmpty());
    int next = first;
    for (const QList<QVariant> &args : inserted) {
        QCOMPARE(args.at(1).toInt(), next);
        next = args.at(2).toInt() + 1;
    }
    QCOMPARE(next, kPupils);
    QCOMPARE(t.numbersShown(), t.numbersStored());
}

void ReadBehindTest::readInParts_restComeAndEndAsTheRegister()
{
    // Read on a few connections at once (on SQLite), with pupils deleted
    // here and there: the first part is shown as it comes, the others
    // after it, and the view ends as the register in its order.
    Reading t;
    QVERIFY(t.reg.isValid());
    t.connection.open();
    auto *sqlite = dynamic_cast<SqliteEngine *>(&t.connection.engine());
    QCOMPARE(sqlite != nullptr, !TestRegister::onPostgres());
    if (sqlite)
        sqlite->setReadingInParts({1000, 4});
    t.other->execute(QStringLiteral("delete from BD where № between 9000 and 11000 or № between 25000 and 25100"), {});
    const QStringList stored = t.numbersStored();
    QSignalSpy inserted(&t.model, &QAbstractItemModel::rowsInserted);
    t.view.open();
    QVERIFY(t.view.isActive());
    const int first = t.model.rowCount();
    QVERIFY2(first > 0, qPrintable(QString::number(first)));
    QTRY_VERIFY_WITH_TIMEOUT(!t.view.isReading(), 60000);
    if (sqlite)
        QCOMPARE(sqlite->partsOfLastRead(), 4u);
    QCOMPARE(t.model.rowCount(), int(stored.size()));
    int next = first;
    for (const QList<QVariant> &args : inserted) {
        QCOMPARE(args.at(1).toInt(), next);
        next = args.at(2).toInt() + 1;
    }
    QCOMPARE(next, int(stored.size()));
    QCOMPARE(t.numbersShown(), stored);
}

void ReadBehindTest::everyRowNeeded_waitsForTheRest_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("the view closed for a sort") << "close";
    QTest::newRow("the current pupil deleted") << "delete";
    QTest::newRow("a new row started") << "insert";
    QTest::newRow("the register used for anything else") << "engine";
}

void ReadBehindTest::everyRowNeeded_waitsForTheRest()
{
    QFETCH(QString, action);
    Reading t;
    QVERIFY(t.reg.isValid());
    t.holdHalfway();
    t.view.open();
    QVERIFY(t.view.isReading());
    // The wait lets the rest come: it must not end before they have.
    t.whenWaited([&t] { t.gate->release(); });
    const QString firstNumber = t.view.text(0, t.view.columnIndex(QStringLiteral("№")));
    if (action == QLatin1String("close")) {
        t.view.close();
        QVERIFY(!t.view.isReading());
        // Every pupil's rows kept for the sort: shown again without reading.
        t.view.setRequest(ViewRequest::orderedBy(QStringLiteral("№")));
        t.view.open();
        QVERIFY(!t.view.isReading());
        QCOMPARE(t.view.rowCount(), kPupils);
    } else if (action == QLatin1String("delete")) {
        t.view.deleteCurrent();
        QVERIFY(!t.view.isReading());
        QCOMPARE(t.view.rowCount(), kPupils - 1);
        QVERIFY(!t.numbersStored().contains(firstNumber));
        QCOMPARE(t.numbersShown(), t.numbersStored());
    } else if (action == QLatin1String("insert")) {
        t.view.setCurrentRow(5);
        t.view.insertRow(5);
        QVERIFY(!t.view.isReading());
        QCOMPARE(t.view.rowCount(), kPupils + 1);
        QCOMPARE(t.view.currentRow(), 5);
        QCOMPARE(t.view.state(), RecordView::State::Insert);
    } else {
        t.connection.engine();
        QVERIFY(!t.view.isReading());
        QCOMPARE(t.view.rowCount(), kPupils);
    }
    QCOMPARE(t.model.rowCount(), t.view.rowCount());
}

void ReadBehindTest::typedDuringReading_storedIntoItsPupil()
{
    Reading t;
    QVERIFY(t.reg.isValid());
    t.holdHalfway();
    t.view.open();
    QVERIFY(t.view.isReading());
    const int number = t.view.columnIndex(QStringLiteral("№"));
    const int surname = t.view.columnIndex(QStringLiteral("Фамилия"));
    t.view.setCurrentRow(7);
    const QString pupil = t.view.text(7, number);
    // Typing while the rows come changes only the row being typed.
    t.view.setFieldText(surname, QStringLiteral("Набранная"));
    QVERIFY(t.view.isReading());
    QCOMPARE(t.view.state(), RecordView::State::Edit);
    // Leaving the row stores it, once every row has come.
    t.whenWaited([&t] { t.gate->release(); });
    t.view.setCurrentRow(8);
    QVERIFY(!t.view.isReading());
    QCOMPARE(t.view.currentRow(), 8);
    QCOMPARE(t.view.text(7, number), pupil);
    QCOMPARE(t.view.text(7, surname), QStringLiteral("Набранная"));
    QCOMPARE(t.surnameOf(pupil), QStringLiteral("Набранная"));
    QCOMPARE(t.view.rowCount(), kPupils);
}

void ReadBehindTest::outsideWriteDuringReading_notSeen()
{
    if (!TestRegister::onPostgres())
        QSKIP("an SQLite register's readers hold the file: no program commits a write while the rows are read");
    Reading t;
    QVERIFY(t.reg.isValid());
    t.holdHalfway();
    t.view.open();
    QVERIFY(t.view.isReading());
    const QStringList before = t.numbersStored();
    // Another desk changes pupils the reading has not reached yet.
    t.other->execute(QStringLiteral("delete from BD where № > ?"), {Param::fromInteger(kPupils - 10)});
    t.other->execute(QStringLiteral("update BD set Фамилия = 'Позже' where № = ?"),
                     {Param::fromInteger(kPupils - 20)});
    t.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!t.view.isReading(), 60000);
    // The view is the register as it was when the reading began.
    QCOMPARE(t.numbersShown(), before);
    const int surname = t.view.columnIndex(QStringLiteral("Фамилия"));
    QVERIFY(t.view.text(kPupils - 21, surname) != QStringLiteral("Позже"));
}

void ReadBehindTest::cancelledHalfway_viewClosedAndOpensAgain()
{
    Reading t;
    QVERIFY(t.reg.isValid());
    t.holdHalfway();
    t.view.open();
    QVERIFY(t.view.isReading());
    // The user cancels the wait the busy cursor shows.
    t.whenWaited([&t] {
        LongWork::requestCancel();
        if (!TestRegister::onPostgres())
            t.gate->release();
    });
    try {
        t.view.finishReading();
        QFAIL("the reading was not cancelled");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbError::Kind::Cancelled);
    }
    QVERIFY(!t.view.isReading());
    QVERIFY(!t.view.isActive());
    QCOMPARE(t.model.rowCount(), 1);
    QVERIFY(t.model.isPlaceholder(0));
    // The next open reads every pupil.
    LongWork::setIndicator({});
    t.gate->release();
    t.view.open();
    t.view.finishReading();
    QCOMPARE(t.view.rowCount(), kPupils);
    QCOMPARE(t.numbersShown(), t.numbersStored());
}

void ReadBehindTest::connectionLostHalfway_viewClosedAndOpensAgain()
{
    if (!TestRegister::onPostgres())
        QSKIP("only a server's connection can be lost halfway");
    Reading t;
    QVERIFY(t.reg.isValid());
    t.holdHalfway();
    QSignalSpy failed(&t.view, &RecordView::readingFailed);
    t.view.open();
    QVERIFY(t.view.isReading());
    // The server ends the reading connection while nobody waits for it.
    t.other->select(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where pid <> "
                                   "pg_backend_pid() and datname = current_database() and query like 'select%'"),
                    {});
    QVERIFY(failed.wait(60000));
    QVERIFY(!failed.first().at(0).toString().isEmpty());
    QVERIFY(!t.view.isReading());
    QVERIFY(!t.view.isActive());
    QCOMPARE(t.model.rowCount(), 1);
    // The next open connects again and reads every pupil.
    t.gate->release();
    t.view.open();
    t.view.finishReading();
    QCOMPARE(t.view.rowCount(), kPupils);
}

QTEST_GUILESS_MAIN(ReadBehindTest)
#include "tst_readbehind.moc"

// The grid's item model over the record view, checked by Qt's own model
// tester while the view opens, gains and loses rows, and closes: every
// notification it sends matches what it reports before and after.

#include "data/view/Connection.h"
#include "data/view/DataSource.h"
#include "data/view/RecordModel.h"
#include "data/view/RecordView.h"
#include "data/schema/RegisterSchema.h"
#include "support/TestRegister.h"

#include <QAbstractItemModelTester>
#include <QTest>

class RecordModelTest : public QObject {
    Q_OBJECT

private slots:
    void notifications_consistent_data();
    void notifications_consistent();
};

void RecordModelTest::notifications_consistent_data()
{
    QTest::addColumn<int>("pupils");
    QTest::newRow("empty register") << 0;
    QTest::newRow("one pupil") << 1;
    QTest::newRow("five pupils") << 5;
}

void RecordModelTest::notifications_consistent()
{
    QFETCH(int, pupils);
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(pupils);
    Connection connection;
    connection.setConnectionString(reg.connectionString());
    RecordView view(&connection);
    view.setSql(QStringLiteral("select *from BD"));
    DataSource source;
    std::vector<RecordModel::Column> columns;
    for (const RegisterSchema::Column &c : RegisterSchema::columns())
        columns.push_back({c.name, c.gridWidth});
    RecordModel model(&source, columns);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    source.setDataSet(&view);
    view.open();
    QCOMPARE(model.rowCount(), std::max(1, pupils));
    view.insertRow(0);
    QVERIFY(model.setData(model.index(0, 1), QStringLiteral("Новиков"), Qt::EditRole));
    view.appendRow(); // stores the new row, then starts one at the end
    view.cancel();
    QCOMPARE(model.rowCount(), pupils + 1);
    QVERIFY(!model.setData(model.index(0, 4), QStringLiteral("31.02.2011"), Qt::EditRole));
    QVERIFY(model.lastError().contains(QStringLiteral("Дата рождения")));
    view.setCurrentRow(model.rowCount() - 1);
    view.deleteCurrent();
    view.deleteCurrent();
    QCOMPARE(model.rowCount(), std::max(1, pupils - 1));
    view.close();
    QCOMPARE(model.rowCount(), 1);
    source.setDataSet(nullptr);
    source.setDataSet(&view);
}

QTEST_GUILESS_MAIN(RecordModelTest)
#include "tst_recordmodel.moc"

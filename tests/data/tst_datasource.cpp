// The data source hands every notification of its record view on to the
// controls bound to it, and stops when it is given another view.

#include "data/view/Connection.h"
#include "data/view/DataSource.h"
#include "data/view/RecordView.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "support/WorkDir.h"

#include <QSignalSpy>
#include <QTest>

class DataSourceTest : public QObject {
    Q_OBJECT

private slots:
    void viewNotifications_relayedWhileBound();
};

void DataSourceTest::viewNotifications_relayedWhileBound()
{
    WorkDir wd;
    wd.makeRegister(3);
    Connection connection;
    connection.setConnectionString(QStringLiteral("База.mdb"));
    RecordView view(&connection);
    view.setSql(QStringLiteral("select *from BD"));

    DataSource source;
    QSignalSpy reset(&source, &DataSource::reset);
    QSignalSpy current(&source, &DataSource::currentRowChanged);
    QSignalSpy inserted(&source, &DataSource::rowInserted);
    QSignalSpy removed(&source, &DataSource::rowRemoved);
    QSignalSpy changed(&source, &DataSource::rowChanged);
    QSignalSpy state(&source, &DataSource::stateChanged);

    // Bound controls start from a reset, whatever the view shows already.
    source.setDataSet(&view);
    QCOMPARE(reset.count(), 1);

    // One notification of each kind, passed on with its row.
    auto relayed = [](QSignalSpy &spy, int row) {
        return spy.count() == 1 && spy.takeFirst().at(0).toInt() == row;
    };
    view.open();
    QCOMPARE(reset.count(), 2);
    QVERIFY(relayed(current, 0));
    view.setCurrentRow(2);
    QVERIFY(relayed(current, 2));
    view.insertRow(1);
    QVERIFY(relayed(inserted, 1));
    view.cancel();
    QVERIFY(relayed(removed, 1));
    changed.clear();
    state.clear();
    view.setFieldText(view.columnIndex(QStringLiteral("Имя")), QStringLiteral("Анна"));
    QVERIFY(!changed.isEmpty());
    QCOMPARE(state.count(), 1);

    current.clear();
    source.setDataSet(nullptr);
    QCOMPARE(reset.count(), 2);
    view.close();
    QCOMPARE(reset.count(), 2);
    QVERIFY(current.isEmpty());
}

QTEST_GUILESS_MAIN(DataSourceTest)
#include "tst_datasource.moc"

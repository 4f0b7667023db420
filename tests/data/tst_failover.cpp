// A register on a primary server with a streaming hot standby, as an
// office keeps one that must survive the loss of a server: a desk reading
// from the standby sees the primary's changes and may not write; when the
// primary dies and the standby is promoted, a desk addressing both finds
// the new primary by itself, a write in flight is reported and not sent
// again, and nothing reported stored is missing.

#include "data/schema/DbError.h"
#include "data/engines/postgres/PgEngine.h"
#include "data/schema/RegisterSchema.h"
#include "support/Desk.h"
#include "support/OwnServer.h"
#include "support/ProgramRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

const QString kInsert = RegisterSchema::insertStatement();

Params pupil(const QString &surname)
{
    Params p{Param::fromText(surname)};
    for (int i = 1; i < int(RegisterSchema::typedColumns().size()); ++i)
        p.push_back(Param::null());
    return p;
}

} // namespace

class FailoverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void deskOnStandby_readsPrimarysChanges_writesRefused();
    void primaryKilled_standbyPromoted_desksGoOnWithNothingLost();

private:
    // Runs the test server script; returns the variables it printed.
    QMap<QString, QString> server(const QStringList &arguments);
    QString address(const QString &hosts, const QString &options = {}) const
    {
        return QStringLiteral("postgresql://pupil@%1/pupils%2").arg(hosts, options);
    }

    QTemporaryDir dir_;
    QString primaryPort_, standbyPort_;
    QStringList stored_; // every pupil reported stored
};

QMap<QString, QString> FailoverTest::server(const QStringList &arguments)
{
    return testServerScript(arguments);
}

void FailoverTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    // The servers run as their own user, which must reach their folders.
    QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ExeOther | QFile::ReadOther);
    const auto primary = server({QStringLiteral("start"), dir_.filePath(QStringLiteral("primary"))});
    QVERIFY2(primary.contains(QStringLiteral("PUPIL_TEST_PG_URI")), "the primary did not start");
    primaryPort_ = QString::number(QUrl(primary[QStringLiteral("PUPIL_TEST_PG_URI")]).port());
    const auto standby = server({QStringLiteral("standby"), dir_.filePath(QStringLiteral("standby")),
                                 dir_.filePath(QStringLiteral("primary"))});
    QVERIFY2(standby.contains(QStringLiteral("PUPIL_TEST_PG_STANDBY_PORT")), "the standby did not start");
    standbyPort_ = standby[QStringLiteral("PUPIL_TEST_PG_STANDBY_PORT")];
    qputenv("PGPASSFILE", standby[QStringLiteral("PGPASSFILE")].toLocal8Bit());

    // Nothing is reported stored before the standby has it, and applied.
    PgEngine admin(primary[QStringLiteral("PUPIL_TEST_PG_ADMIN_URI")]);
    admin.execute(QStringLiteral("alter system set synchronous_standby_names = '*'"), {});
    admin.execute(QStringLiteral("alter system set synchronous_commit = 'remote_apply'"), {});
    admin.select(QStringLiteral("select pg_reload_conf()"), {});
    QTRY_COMPARE_WITH_TIMEOUT(
        PgEngine(primary[QStringLiteral("PUPIL_TEST_PG_ADMIN_URI")])
            .select(QStringLiteral("select sync_state from pg_stat_replication"), {})
            ->text(0, 0),
        QStringLiteral("sync"), 30000);
    PgEngine::createRegister(address(QStringLiteral("127.0.0.1:") + primaryPort_));
}

void FailoverTest::cleanupTestCase()
{
    for (const char *name : {"standby", "primary"})
        server({QStringLiteral("stop"), dir_.filePath(QString::fromLatin1(name))});
}

void FailoverTest::deskOnStandby_readsPrimarysChanges_writesRefused()
{
    PgEngine primary(address(QStringLiteral("127.0.0.1:") + primaryPort_));
    for (const QString &s : {QStringLiteral("Борисов"), QStringLiteral("Волков")}) {
        primary.execute(kInsert, pupil(s));
        stored_ << s;
    }
    // A reading desk that prefers the standby.
    Desk reading(address(QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(primaryPort_, standbyPort_),
                         QStringLiteral("?target_session_attrs=prefer-standby")));
    reading.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QCOMPARE(reading.values(QStringLiteral("Фамилия")), stored_);
    primary.execute(kInsert, pupil(QStringLiteral("Алексеев")));
    stored_ << QStringLiteral("Алексеев");
    reading.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QCOMPARE(reading.values(QStringLiteral("Фамилия")).first(), QStringLiteral("Алексеев"));
    try {
        reading.commandAndReset(kInsert, pupil(QStringLiteral("Нельзя")));
        QFAIL("a write on the standby was reported as done");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("открыт только для чтения")), qPrintable(e.text()));
    }
}

void FailoverTest::primaryKilled_standbyPromoted_desksGoOnWithNothingLost()
{
    const QString both = QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(primaryPort_, standbyPort_);
    Desk desk(address(both, QStringLiteral("?target_session_attrs=read-write")));
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    for (const QString &s : {QStringLiteral("Громов"), QStringLiteral("Дёмин")}) {
        desk.commandAndReset(kInsert, pupil(s));
        stored_ << s;
    }

    server({QStringLiteral("kill"), dir_.filePath(QStringLiteral("primary"))});
    // The write in flight when the primary died: reported, never sent again.
    try {
        desk.commandAndReset(kInsert, pupil(QStringLiteral("Ежов")));
        QFAIL("a write to a dead server was reported as done");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("Изменение не повторено")), qPrintable(e.text()));
    }
    // Before the standby is promoted, a desk that wants the server taking
    // changes is told which server is gone and which is only a standby, by
    // the window's error box and by a command alike.
    const QString told = QStringLiteral("Основной сервер pupil@127.0.0.1:%1/pupils не отвечает, другой сервер "
                                        "pupil@127.0.0.1:%2/pupils пока резервный: только чтение")
                             .arg(primaryPort_, standbyPort_);
    try {
        desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
        QFAIL("a desk that wants the primary was given the standby");
    } catch (const DbError &e) {
        QCOMPARE(e.text(), told);
    }
    QTemporaryDir before;
    const ProgramRun refused = ProgramRun::of(
        before.path(), {QStringLiteral("--check"), QStringLiteral("--database"),
                        address(both, QStringLiteral("?target_session_attrs=read-write"))});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(told), qPrintable(refused.err));
    server({QStringLiteral("promote"), dir_.filePath(QStringLiteral("standby"))});

    // The next sort finds the new primary by itself; everything reported
    // stored is there, the failed write is not.
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    QStringList expected = stored_;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(desk.values(QStringLiteral("Фамилия")), expected);
    desk.commandAndReset(kInsert, pupil(QStringLiteral("Жуков")));
    stored_ << QStringLiteral("Жуков");

    // And a command given the same address runs against it.
    QTemporaryDir work;
    const ProgramRun run = ProgramRun::of(
        work.path(), {QStringLiteral("--export"), QStringLiteral("список.csv"), QStringLiteral("--database"),
                      address(both, QStringLiteral("?target_session_attrs=read-write"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QFile list(work.filePath(QStringLiteral("список.csv")));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(list.readAll());
    for (const QString &s : std::as_const(stored_))
        QVERIFY2(text.contains(s), qPrintable(s));
    QVERIFY(!text.contains(QStringLiteral("Ежов")));
}

QTEST_GUILESS_MAIN(FailoverTest)
#include "tst_failover.moc"

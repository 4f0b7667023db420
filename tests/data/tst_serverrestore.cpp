// A backup brought back into a register on a server that other desks keep
// using: while it runs they read on and their changes wait, so that the
// register ends as exactly the backup's pupils, the server's pupils as they
// were are kept in a file first, and what the desks added lands after;
// the next number is above every number the register gave; and a backup
// row the register's rules refuse is named and never written.

#include "data/engines/postgres/PgEngine.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/Transaction.h"
#include "data/files/RegisterRestore.h"
#include "data/files/ServerBackup.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"
#include "support/OtherProgram.h"
#include "support/OwnServer.h"
#include "support/ProgramRun.h"
#include "support/TestRegister.h"
#include "support/TestPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <thread>

namespace {

using Rows = QMap<qint64, QStringList>; // by №: the nine values after it, NULL as "<NULL>"

Rows rowsOf(Engine &engine)
{
    const std::unique_ptr<Snapshot> s = engine.select(QStringLiteral("select * from \"BD\""), {});
    Rows out;
    for (std::size_t r = 0; r < s->rowCount(); ++r) {
        QStringList row;
        for (const RegisterSchema::Column &c : RegisterSchema::typedColumns()) {
            const int col = s->columnIndex(c.name);
            row << (s->isNull(r, col) ? QStringLiteral("<NULL>") : s->text(r, col));
        }
        out.insert(s->text(r, s->columnIndex(RegisterSchema::kNumber)).toLongLong(), row);
    }
    return out;
}

Rows rowsOfFile(const QString &file)
{
    SqliteEngine engine(file);
    engine.refuseWrites(QStringLiteral("read only"));
    return rowsOf(engine);
}

QSet<qint64> numbersOf(const Rows &rows)
{
    const QList<qint64> keys = rows.keys();
    return {keys.begin(), keys.end()};
}

// A desk adding pupils one after another through an engine of its own,
// until it is told to stop: what it was told it stored, and what refused.
struct AddingDesk {
    std::atomic<int> stored{0};
    QMap<qint64, QString> numbers; // № → surname, of every add reported stored
    QStringList refused;
    std::thread thread;

    void start(const QString &uri, const QString &name, const std::atomic<bool> &stop)
    {
        thread = std::thread([this, uri, name, &stop] {
            PgEngine engine(uri);
            Params values(RegisterSchema::typedColumns().size(), Param::null());
            for (int k = 0; !stop; ++k) {
                const QString surname = QStringLiteral("%1, ученик %2").arg(name).arg(k);
                values[0] = Param::fromText(surname);
                try {
                    const auto r = engine.select(RegisterSchema::insertReturningNumber(false), values);
                    numbers.insert(r->text(0, 0).toLongLong(), surname);
                    ++stored;
                } catch (const DbError &e) {
                    refused << e.text();
                }
            }
        });
    }
};

QStringList restoreOnServer(const QString &backupFile, const TestRegister &reg)
{
    return {QStringLiteral("--restore"), backupFile, QStringLiteral("--yes"), QStringLiteral("--database"),
            reg.connectionString()};
}

// A backup of five pupils, in `work`, of a register that holds two of
// them since.
QString backupOfFiveThenTwoLeft(const TestRegister &reg, const QTemporaryDir &work)
{
    reg.fill(5);
    const QString backupFile = work.filePath(QStringLiteral("копия.mdb"));
    {
        const auto e = reg.open();
        ServerBackup::toFile(*e, backupFile, QStringLiteral("taken"));
    }
    reg.otherDesk(QStringLiteral("delete from BD where № > 2"));
    return backupFile;
}

// The path the restore's output names its kept copy by.
QString keptCopyIn(const QStringList &out)
{
    static const QRegularExpression line(QStringLiteral("^Реестр сервера, каким он был, сохранён в «(.+)»\\.$"));
    for (const QString &l : out)
        if (const auto m = line.match(l); m.hasMatch())
            return m.captured(1);
    return {};
}

} // namespace

class ServerRestoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(TestRegister::onPostgres(), "this test is for a PostgreSQL register"); }
    void restoreWhileDesksAdd_backupExactlyTheirsAfterServerKept();
    void changeHeldOpenByADesk_restoreRefusedAfterWaitNothingChanged();
    void serverRowsCannotBeKept_restoreRefusedNothingChanged();
    void nextNumber_aboveEveryNumberGiven_data();
    void nextNumber_aboveEveryNumberGiven();
    void rowsBreakingRules_listedRefused_skipRefusedBringsTheRest();
};

void ServerRestoreTest::restoreWhileDesksAdd_backupExactlyTheirsAfterServerKept()
{
    // A server of the test's own, which keeps every commit's time: that
    // tells afterwards which of two transactions ended first.
    OwnServer own;
    QVERIFY(own.isValid());
    QUrl admin(own.uri());
    admin.setUserName(QStringLiteral("postgres"));
    admin.setPath(QStringLiteral("/postgres"));
    PgEngine(admin.toString()).execute(QStringLiteral("alter system set track_commit_timestamp = on"), {});
    TestRegister::restartServer(own.pgCtl());
    TestRegister reg(own.uri());
    QVERIFY(reg.isValid());

    reg.fill(20000);
    QTemporaryDir work;
    const QString backupFile = work.filePath(QStringLiteral("копия.mdb"));
    {
        const auto e = reg.open();
        ServerBackup::toFile(*e, backupFile, QStringLiteral("taken"));
    }
    const Rows backup = rowsOfFile(backupFile);
    // The register goes on after the backup: pupils leave, others come.
    reg.otherDesk(QStringLiteral("delete from BD where № % 3 = 0"));
    reg.fill(500);
    const Rows asItWas = rowsOf(*reg.open());

    std::atomic<bool> stop{false};
    AddingDesk desks[2];
    desks[0].start(reg.connectionString(), QStringLiteral("Первый стол"), stop);
    desks[1].start(reg.connectionString(), QStringLiteral("Второй стол"), stop);
    QTRY_VERIFY_WITH_TIMEOUT(desks[0].stored > 20 && desks[1].stored > 20, 30000);
    const ProgramRun run = ProgramRun::of(work.path(), restoreOnServer(backupFile, reg));
    const int ended[2] = {desks[0].stored, desks[1].stored};
    QTRY_VERIFY_WITH_TIMEOUT(desks[0].stored > ended[0] + 20 && desks[1].stored > ended[1] + 20, 30000);
    stop = true;
    for (AddingDesk &d : desks)
        d.thread.join();
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    QMap<qint64, QString> added = desks[0].numbers;
    added.insert(desks[1].numbers);
    QCOMPARE(added.size(), desks[0].numbers.size() + desks[1].numbers.size());
    for (const AddingDesk &d : desks)
        for (const QString &refusal : d.refused)
            QVERIFY2(refusal.contains(QStringLiteral("занят другой программой дольше 5 с")), qPrintable(refusal));

    // The server's pupils as the restore found them, in «Резервные копии»
    // of the working folder, readable by its owner only: as they were
    // before the desks began, and the desks' pupils stored until then.
    const QString keptPath = keptCopyIn(run.out);
    QVERIFY2(!keptPath.isEmpty(), qPrintable(run.outText()));
    const QFileInfo kept(keptPath);
    QCOMPARE(kept.absolutePath(), QDir(work.path()).absoluteFilePath(QStringLiteral("Резервные копии")));
    QVERIFY2(QRegularExpression(QStringLiteral("^t_tst_serverrestore \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d\\.mdb$"))
                 .match(kept.fileName())
                 .hasMatch(),
             qPrintable(kept.fileName()));
    QCOMPARE(TestPlatform::modeOf(kept.absolutePath()) & 0777, 0700);
    const Rows keptRows = rowsOfFile(keptPath);
    for (auto it = asItWas.begin(); it != asItWas.end(); ++it)
        QCOMPARE(keptRows.value(it.key()), it.value());
    const QSet<qint64> keptAdded = numbersOf(keptRows) - numbersOf(asItWas);
    for (const qint64 n : keptAdded)
        QCOMPARE(keptRows.value(n).first(), added.value(n, QStringLiteral("<not added by a desk>")));

    // The restore's own transaction wrote exactly the backup's pupils, and
    // every other pupil there now was committed after it: a desk's add
    // that waited for it, never one that slipped in while it ran.
    const auto server = reg.open();
    const Rows now = rowsOf(*server);
    const auto restoredNumbers =
        server->select(QStringLiteral("select № from BD where xmin = (select xmin from BD where № = ?)"),
                       {Param::fromInteger(backup.firstKey())});
    Rows restored;
    for (std::size_t r = 0; r < restoredNumbers->rowCount(); ++r) {
        const qint64 n = restoredNumbers->text(r, 0).toLongLong();
        restored.insert(n, now.value(n));
    }
    QCOMPARE(restored, backup);
    const auto slippedIn = server->select(
        QStringLiteral("select count(*) from BD b, (select xmin as x, pg_xact_commit_timestamp(xmin) as t from BD "
                       "where № = ?) r where b.xmin <> r.x and pg_xact_commit_timestamp(b.xmin) < r.t"),
        {Param::fromInteger(backup.firstKey())});
    QCOMPARE(slippedIn->text(0, 0), QStringLiteral("0"));
    const QSet<qint64> landedAfter = numbersOf(now) - numbersOf(restored);
    for (const qint64 n : landedAfter) {
        QCOMPARE(now.value(n).first(), added.value(n, QStringLiteral("<not added by a desk>")));
        QVERIFY(!keptRows.contains(n));
    }
    // Every add a desk was told was stored is in one of the two, none lost.
    for (auto it = added.begin(); it != added.end(); ++it)
        QVERIFY2(keptAdded.contains(it.key()) != landedAfter.contains(it.key()), qPrintable(it.value()));
    QVERIFY2(!keptAdded.isEmpty() && !landedAfter.isEmpty(), "the desks did not add both before and after the restore");
}

// A desk that holds a change open keeps the restore from holding off the
// writers: the restore waits as long as a lock is waited for, never for
// good, and then changes nothing and keeps no copy.
void ServerRestoreTest::changeHeldOpenByADesk_restoreRefusedAfterWaitNothingChanged()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    QTemporaryDir work;
    const QString backupFile = backupOfFiveThenTwoLeft(reg, work);
    std::unique_ptr<Engine> desk = reg.open();
    Transaction held(*desk);
    desk->execute(QStringLiteral("update BD set Имя = 'Занят' where № = 1"), {});

    const ProgramRun run = ProgramRun::of(work.path(), restoreOnServer(backupFile, reg));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("Резервная копия не возвращена. Реестр на сервере")),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("занят другой программой дольше 5 с")), qPrintable(run.err));
    held.commit();
    QCOMPARE(reg.surnames().size(), 2);
    QCOMPARE(QDir(work.filePath(QStringLiteral("Резервные копии"))).entryList(QDir::Files), QStringList());
}

void ServerRestoreTest::serverRowsCannotBeKept_restoreRefusedNothingChanged()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    QTemporaryDir work;
    const QString backupFile = backupOfFiveThenTwoLeft(reg, work);
    // Where the folder for the kept copy would be, a file stands.
    QFile inTheWay(work.filePath(QStringLiteral("Резервные копии")));
    QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();

    const ProgramRun run = ProgramRun::of(work.path(), restoreOnServer(backupFile, reg));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("Резервная копия не возвращена. Реестр сервера %1, каким он был, не "
                                               "сохранён")
                                    .arg(reg.connectionString())),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("на сервере ничего не изменено")), qPrintable(run.err));
    QCOMPARE(reg.surnames().size(), 2);
}

void ServerRestoreTest::nextNumber_aboveEveryNumberGiven_data()
{
    QTest::addColumn<bool>("serverAhead");
    QTest::addColumn<qint64>("next");
    // The backup ends at № 300; the server has given numbers up to 251,283
    // since, to pupils who left again.
    QTest::newRow("the server had given higher numbers than the backup holds") << true << qint64(251284);
    // The table was made again since, its numbering begun anew.
    QTest::newRow("the backup holds higher numbers than the server gave") << false << qint64(301);
}

void ServerRestoreTest::nextNumber_aboveEveryNumberGiven()
{
    QFETCH(bool, serverAhead);
    QFETCH(qint64, next);
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(300);
    QTemporaryDir work;
    const QString backupFile = work.filePath(QStringLiteral("копия.mdb"));
    {
        const auto e = reg.open();
        ServerBackup::toFile(*e, backupFile, QStringLiteral("taken"));
    }
    if (serverAhead) {
        reg.otherDesk(QStringLiteral("select setval(pg_get_serial_sequence('\"BD\"', '№'), 251280)"));
        reg.otherDesk(QStringLiteral("delete from BD"));
        reg.fill(3);
    } else {
        reg.otherDesk(QStringLiteral("drop table BD"));
        PgEngine::createRegister(reg.connectionString());
        reg.fill(10);
    }

    PgEngine server(reg.connectionString());
    RegisterRestore::IntoServer how;
    how.keptAs = QDir(work.path()).absoluteFilePath(QStringLiteral("реестр.mdb"));
    how.shownName = reg.connectionString();
    how.now = QDateTime::currentDateTime();
    const RegisterRestore::Outcome outcome = RegisterRestore::intoServer(server, backupFile, how);
    QCOMPARE(outcome.after, 300);
    QCOMPARE(numbersOf(rowsOf(server)), numbersOf(rowsOfFile(backupFile)));

    const auto added = server.select(RegisterSchema::insertReturningNumber(false),
                                     Params(RegisterSchema::typedColumns().size(), Param::null()));
    QCOMPARE(added->text(0, 0).toLongLong(), next);
}

void ServerRestoreTest::rowsBreakingRules_listedRefused_skipRefusedBringsTheRest()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(4);
    const Rows before = rowsOf(*reg.open());
    // A backup another program made, its table BD without the register's
    // rules: a date that is no day, a surname longer than the register's.
    QTemporaryDir work;
    const QString backupFile = work.filePath(QStringLiteral("чужая копия.mdb"));
    {
        QFile(backupFile).open(QIODevice::WriteOnly);
        OtherProgram other(backupFile);
        QVERIFY(other.exec(QStringLiteral("create table BD (№ integer primary key autoincrement, Фамилия text, "
                                          "Имя text, Отчество text, \"Дата рождения\" text, Класс text, Школа text, "
                                          "Город text, Адрес text, \"Домашний телефон\" text)")));
        const QString insert = QStringLiteral("insert into BD (№, Фамилия, \"Дата рождения\") values (?, ?, ?)");
        QVERIFY(other.exec(insert, {1, QStringLiteral("Алексеев"), QStringLiteral("01.09.2012")}));
        QVERIFY(other.exec(insert, {17, QStringLiteral("Борисов"), QStringLiteral("31.02.2011")}));
        const QString tooLong(RegisterSchema::maxLength(QStringLiteral("Фамилия")) + 1, u'Щ');
        QVERIFY(other.exec(insert, {18, tooLong, QVariant()}));
        QVERIFY(other.exec(insert, {20, QStringLiteral("Волков"), QString()}));
    }
    const QStringList refused = {
        QStringLiteral("  № 17: Значение поля «Дата рождения» не является датой: введите дату в виде ДД.ММ.ГГГГ или "
                       "оставьте поле пустым"),
        QStringLiteral("  № 18: Значение поля «Фамилия» длиннее %1 символов")
            .arg(RegisterSchema::maxLength(QStringLiteral("Фамилия"))),
    };
    const QStringList restore = restoreOnServer(backupFile, reg);

    const ProgramRun stopped = ProgramRun::of(work.path(), restore);
    QCOMPARE(stopped.exitCode, 1);
    const QStringList said = stopped.err.split(u'\n', Qt::SkipEmptyParts);
    // After what the backup holds that is not the register's (BD without
    // its rules).
    const qsizetype stop = said.indexOf(QStringLiteral("Резервная копия не возвращена: правила реестра не принимают "
                                                       "учеников копии (2), ничего не изменено:"));
    QVERIFY2(stop >= 0, qPrintable(stopped.err));
    QCOMPARE(said.mid(stop + 1, 2), refused);
    QCOMPARE(rowsOf(*reg.open()), before);
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("Резервные копии"))));

    const ProgramRun skipping = ProgramRun::of(work.path(), restore + QStringList{QStringLiteral("--skip-refused")});
    QVERIFY2(skipping.exitCode == 0, qPrintable(skipping.err));
    const qsizetype listed = skipping.out.indexOf(
        QStringLiteral("Не возвращены ученики, которых не принимают правила реестра (2):"));
    QVERIFY2(listed > 0, qPrintable(skipping.outText()));
    QCOMPARE(skipping.out.mid(listed + 1), refused);
    QCOMPARE(numbersOf(rowsOf(*reg.open())), (QSet<qint64>{1, 20}));
}

QTEST_GUILESS_MAIN(ServerRestoreTest)
#include "tst_serverrestore.moc"

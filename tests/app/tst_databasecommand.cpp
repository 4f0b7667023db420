// The command line for a register on a PostgreSQL server: creating one,
// bringing an Access register into it, and never taking a password where
// other users of the machine could read it.

#include "support/FullPipe.h"
#include "support/JetFixture.h"
#include "support/ProcessWait.h"
#include "support/ProgramRun.h"
#include "support/RunningProgram.h"
#include "support/ServerLogins.h"
#include "support/TerminalRun.h"
#include "support/TestRegister.h"

#include <QFile>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class DatabaseCommandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(TestRegister::onPostgres(), "this test is for a PostgreSQL register");
        JetFixture::requireFixtures();
    }
    void newRegister_createsTableOnceOnly();
    void importAccess_keepsNumbersAndContinuesAfterThem();
    void importAccess_numberGivenTwice_nextFreeNumber();
    void importAccess_numbersGivenBefore_neverGivenAgain();
    void importAccess_registerHoldingPupils_addedUnderNewNumbersWhereTaken();
    void importAccess_noRegisterThere_saysWhatMakesIt();
    void importAccess_stoppedBySignal_rolledBackSaysSo();
    void importAccess_stoppedOnceCommitted_saysDoneExitsWithTheSignal();
    void missingRight_refusedNamingRightAndObject_data();
    void missingRight_refusedNamingRightAndObject();
    void passwordInUri_refused_data();
    void passwordInUri_refused();
    void passwordAsked_oncePerCommand_data();
    void passwordAsked_oncePerCommand();
};

void DatabaseCommandTest::newRegister_createsTableOnceOnly()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.otherDesk(QStringLiteral("drop table BD"));
    QTemporaryDir dir;
    const ProgramRun made = ProgramRun::of(dir.path(), {"--new-register", "--demo", "5", "--database", reg.connectionString()});
    QCOMPARE(made.exitCode, 0);
    QCOMPARE(reg.open()->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(5));
    const ProgramRun again = ProgramRun::of(dir.path(), {"--new-register", "--database", reg.connectionString()});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("уже есть таблица BD")), qPrintable(again.err));
    QCOMPARE(reg.open()->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(5));
    QVERIFY2(QDir(dir.path()).isEmpty(), "no file is made in the working directory for a server register");
}

void DatabaseCommandTest::importAccess_keepsNumbersAndContinuesAfterThem()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    const ProgramRun r = ProgramRun::of(dir.path(), {"--import-access", access, "--database", reg.connectionString()});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.outText().contains(QStringLiteral("Записано учеников: 12")), qPrintable(r.outText()));
    auto engine = reg.open();
    QCOMPARE(engine->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(12));
    engine->execute(QStringLiteral("insert into BD (Фамилия) values (?)"), {Param::fromText("Новый")});
    const auto last = engine->select(QStringLiteral("select № from BD where Фамилия = ?"), {Param::fromText("Новый")});
    QCOMPARE(last->text(0, 0), QStringLiteral("15"));
}

void DatabaseCommandTest::importAccess_numberGivenTwice_nextFreeNumber()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    // The row of № 2 made to carry № 14, which the last pupil has too.
    auto rowStart = [](qint32 n) {
        QByteArray b("\x0a\x00", 2);
        for (int i = 0; i < 4; ++i)
            b.append(char((n >> (8 * i)) & 0xff));
        return b;
    };
    JetFixture::replaceOnce(access, rowStart(2), rowStart(14));
    const ProgramRun r = ProgramRun::of(dir.path(), {"--import-access", access, "--database", reg.connectionString()});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.outText().contains(QStringLiteral("записан под № 15")), qPrintable(r.outText() + r.err));
    QCOMPARE(reg.open()->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(12));
}

void DatabaseCommandTest::importAccess_numbersGivenBefore_neverGivenAgain()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    // The desks had given numbers up to 1000, to pupils deleted since.
    reg.otherDesk(QStringLiteral("select setval(pg_get_serial_sequence('\"BD\"', '№'), 1000)"));
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    const ProgramRun r = ProgramRun::of(dir.path(), {"--import-access", access, "--database", reg.connectionString()});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(reg.open()->select(QStringLiteral("select max(№) from BD"), {})->text(0, 0), QStringLiteral("14"));
    reg.otherDesk(QStringLiteral("insert into BD (Фамилия) values (?)"), {Param::fromText("Новый")});
    QCOMPARE(reg.open()->select(QStringLiteral("select № from BD where Фамилия = ?"), {Param::fromText("Новый")})
                 ->text(0, 0),
             QStringLiteral("1001"));
}

void DatabaseCommandTest::importAccess_registerHoldingPupils_addedUnderNewNumbersWhereTaken()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    // Three pupils typed in at the desks before the old register came over:
    // № 1 to 3, of which the Access register brings 1 and 2 too.
    for (const char *surname : {"Первая", "Второй", "Третий"})
        reg.otherDesk(QStringLiteral("insert into BD (Фамилия) values (?)"),
                      {Param::fromText(QString::fromUtf8(surname))});
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    const ProgramRun r = ProgramRun::of(dir.path(), {"--import-access", access, "--database", reg.connectionString()});
    QCOMPARE(r.exitCode, 0);
    const QString out = r.outText();
    QVERIFY2(out.contains(QStringLiteral("Записано учеников: 12")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("В реестре уже были ученики (3): перенесённые добавлены к ним, а те, чей № "
                                         "там уже занят, записаны под новыми номерами")),
             qPrintable(out));
    for (const char *moved : {"№ 1 (Иванов Иван): этот № в реестре уже у другого ученика; записан под № 15",
                              "№ 2 (Петрова Анна): этот № в реестре уже у другого ученика; записан под № 16"})
        QVERIFY2(out.contains(QString::fromUtf8(moved)), qPrintable(out));
    const QStringList surnames = reg.surnames();
    QCOMPARE(surnames.size(), 15);
    QCOMPARE(surnames.mid(0, 3), (QStringList{"Первая", "Второй", "Третий"}));
    QCOMPARE(surnames.mid(13), (QStringList{"Иванов", "Петрова"}));
    reg.otherDesk(QStringLiteral("insert into BD (Фамилия) values (?)"), {Param::fromText("Новый")});
    QCOMPARE(reg.open()->select(QStringLiteral("select max(№) from BD"), {})->text(0, 0), QStringLiteral("17"));
}

void DatabaseCommandTest::importAccess_noRegisterThere_saysWhatMakesIt()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.otherDesk(QStringLiteral("drop table BD"));
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    const QString uri = reg.connectionString();
    const ProgramRun r = ProgramRun::of(dir.path(), {"--import-access", access, "--database", uri});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QStringList());
    QCOMPARE(r.err, QStringLiteral("Ученики не перенесены. В базе данных %1 нет реестра учеников (таблицы BD). Его "
                                   "создаёт команда pupil-register --new-register --database %1.\n")
                        .arg(uri));
    QCOMPARE(reg.open()->select(QStringLiteral("select coalesce(to_regclass('\"BD\"')::text, '')"), {})->text(0, 0),
             QString());
}

void DatabaseCommandTest::importAccess_stoppedBySignal_rolledBackSaysSo()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    JetFixture::makeLarge(access, 6000);
    RunningProgram p(dir.path(), {"--import-access", access, "--database", reg.connectionString()});
    // Stopped once its transaction has begun writing pupils on the server.
    const auto server = reg.open();
    const QString working = QStringLiteral("select 1 from pg_stat_activity where application_name = 'pupil-register' "
                                           "and backend_xid is not null and datname = current_database()");
    QTRY_VERIFY_WITH_TIMEOUT(!p.isRunning() || server->select(working, {})->rowCount() > 0, 60000);
    QVERIFY2(p.isRunning(), "the import ended before it could be stopped");

    p.send(SIGTERM);

    QVERIFY(p.waitForEnd());
    QVERIFY(!p.crashed());
    QCOMPARE(p.exitCode(), 128 + SIGTERM);
    QCOMPARE(p.err().section(u'\n', -2),
             QStringLiteral("Ученики не перенесены: работа остановлена сигналом SIGTERM. На сервере %1 ничего не "
                            "изменено, команду можно повторить.\n")
                 .arg(reg.connectionString()));
    QCOMPARE(p.out(), QString());
    QCOMPARE(server->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(0));
}

// Held where it reports the pupils brought over, by a standard output
// nobody reads yet, the import is stopped when the commit cannot be undone.
void DatabaseCommandTest::importAccess_stoppedOnceCommitted_saysDoneExitsWithTheSignal()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    FullPipe out;
    QVERIFY(out.isValid());
    RunningProgram p(dir.path(), {"--import-access", access, "--database", reg.connectionString()},
                     [&out] { out.becomeStandardOutput(); });
    const auto server = reg.open();
    QTRY_VERIFY_WITH_TIMEOUT(!p.isRunning() || server->select(QStringLiteral("select * from BD"), {})->rowCount() > 0,
                             60000);
    QVERIFY2(ProcessWait::heldOnStandardOutput(p), "the program did not wait on its standard output");

    p.send(SIGTERM);
    QByteArray shown = out.readWhile([&] { return p.isRunning(); });
    QVERIFY(p.waitForEnd());

    QVERIFY(!p.crashed());
    QCOMPARE(p.exitCode(), 128 + SIGTERM);
    QCOMPARE(p.err().section(u'\n', -2),
             QStringLiteral("Ученики уже перенесены в реестр «%1»: сигнал SIGTERM пришёл, когда отменить сделанное "
                            "было уже нельзя.\n")
                 .arg(reg.connectionString()));
    QVERIFY2(QString::fromUtf8(shown).contains(QStringLiteral("Записано учеников: 12")), shown.constData());
    QCOMPARE(server->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(12));
}

void DatabaseCommandTest::missingRight_refusedNamingRightAndObject_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("rights"); // statements separated by ;, %1 the login
    QTest::addColumn<QString>("missing"); // the right and its object, as the message names them; none: done
    const QString onTable = QStringLiteral("grant select, insert, update, delete on \"BD\" to %1;");
    const QString desk = onTable + QStringLiteral("grant usage on sequence \"BD_№_seq\" to %1");
    const QString sequence = QStringLiteral("UPDATE на последовательность \"BD_№_seq\"");
    QTest::newRow("--restore by a desk's login") << "restore" << desk << sequence;
    QTest::newRow("--restore without DELETE")
        << "restore"
        << QStringLiteral("grant select, insert, update on \"BD\" to %1; grant update on sequence \"BD_№_seq\" to %1")
        << QStringLiteral("DELETE на таблицу \"BD\"");
    QTest::newRow("--restore with UPDATE on the sequence")
        << "restore" << onTable + QStringLiteral("grant update on sequence \"BD_№_seq\" to %1") << QString();
    QTest::newRow("--import-access by a desk's login") << "import" << desk << sequence;
    QTest::newRow("--import-access with UPDATE on the sequence")
        << "import" << onTable + QStringLiteral("grant update on sequence \"BD_№_seq\" to %1") << QString();
}

// What a command needs of the server is asked before it begins: the right
// it lacks is named with its table or sequence, and nothing is changed.
void DatabaseCommandTest::missingRight_refusedNamingRightAndObject()
{
    QFETCH(QString, command);
    QFETCH(QString, rights);
    QFETCH(QString, missing);
    TestRegister reg;
    QVERIFY(reg.isValid());
    QTemporaryDir dir;
    QStringList args;
    if (command == u"restore") {
        reg.fill(5);
        const QString backup = dir.filePath(QStringLiteral("копия.mdb"));
        QCOMPARE(ProgramRun::of(dir.path(), {"--backup", backup, "--database", reg.connectionString()}).exitCode, 0);
        reg.otherDesk(QStringLiteral("delete from BD where № > 2"));
        args = QStringList{"--restore", backup, "--yes"};
    } else {
        const QString access = dir.filePath(QStringLiteral("old.mdb"));
        QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
        args = QStringList{"--import-access", access};
    }
    const int before = reg.surnames().size();
    ServerLogins logins(reg);
    const QString uri = logins.make(QStringLiteral("desk"), rights);
    const ProgramRun r = ProgramRun::of(dir.path(), args << "--database" << uri);
    if (missing.isEmpty()) {
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(reg.surnames().size(), command == u"restore" ? 5 : 12);
        return;
    }
    QCOMPARE(r.exitCode, 1);
    const QString told = QStringLiteral("У пользователя «%1» нет права %2 на сервере")
                             .arg(ServerLogins::name(QStringLiteral("desk")), missing);
    QVERIFY2(r.err.contains(told), qPrintable(r.err));
    QCOMPARE(reg.surnames().size(), before);
}

void DatabaseCommandTest::passwordInUri_refused_data()
{
    QTest::addColumn<QStringList>("args");
    const QString uri = QStringLiteral("postgresql://pupil:secret-4711@127.0.0.1:1/pupils");
    QTest::newRow("window") << QStringList{"--database", uri};
    QTest::newRow("new register") << QStringList{"--new-register", "--database", uri};
    QTest::newRow("with an option libpq cannot read")
        << QStringList{"--database", QStringLiteral("postgresql://pupil:secret-4711@127.0.0.1:1/pupils?bogus=1")};
    QTest::newRow("query parameter")
        << QStringList{"--database", QStringLiteral("postgresql://pupil@127.0.0.1:1/pupils?password=secret-4711")};
}

void DatabaseCommandTest::passwordInUri_refused()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const ProgramRun r = ProgramRun::of(dir.path(), args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("пароль в адресе не принимается")), qPrintable(r.err));
    QVERIFY(!r.err.contains(QStringLiteral("secret-4711")));
}

void DatabaseCommandTest::passwordAsked_oncePerCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("pupils");
    QTest::newRow("new register") << QStringList{"--new-register"} << 0;
    QTest::newRow("new register with made-up pupils") << QStringList{"--new-register", "--demo", "3"} << 3;
}

void DatabaseCommandTest::passwordAsked_oncePerCommand()
{
    QFETCH(QStringList, args);
    QFETCH(int, pupils);
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.otherDesk(QStringLiteral("drop table BD"));
    // The test server's password, which the program is to ask for: nothing
    // configured gives it.
    QFile pass(qEnvironmentVariable("PGPASSFILE"));
    QVERIFY(pass.open(QIODevice::ReadOnly));
    const QByteArray password = pass.readLine().trimmed().split(':').value(4);
    QVERIFY(!password.isEmpty());
    QTemporaryDir dir;
    QFile empty(dir.filePath(QStringLiteral(".pgpass")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    empty.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    const TerminalRun r = TerminalRun::of(dir.path(), args << "--database" << reg.connectionString(),
                                          {QStringLiteral("PGPASSFILE=") + empty.fileName()}, password);

    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.prompts == 1, qPrintable(r.said));
    QVERIFY(!r.said.contains(QString::fromUtf8(password)));
    QCOMPARE(reg.open()->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(pupils));
}

QTEST_GUILESS_MAIN(DatabaseCommandTest)
#include "tst_databasecommand.moc"

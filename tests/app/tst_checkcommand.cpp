// pupil-register --check and --check --recover FILE, run as a user runs
// them: an intact register counted, flipped bytes in a page of pupils
// noticed, and what SQLite can still read of a damaged file saved into a
// new register, the damaged file left as it is.

#include "data/schema/RegisterSchema.h"
#include "support/Damage.h"
#include "support/OtherProgram.h"
#include "support/ProgramRun.h"
#include "support/RunningProgram.h"
#include "support/StoredRegister.h"
#include "support/TestRegister.h"
#include "support/WorkDir.h"

#include <QDir>
#include <QTest>

class CheckCommandTest : public QObject {
    Q_OBJECT

private slots:
    void intactRegister_countedExitZero_data();
    void intactRegister_countedExitZero();
    void flippedBytes_noticedExitOne();
    void recover_keepsEveryRowSQLiteCanRead();
    void recover_listsRowsTheRulesRefuse();
    void recover_refusesExistingFile();
};

void CheckCommandTest::intactRegister_countedExitZero_data()
{
    QTest::addColumn<int>("pupils");
    QTest::addColumn<QString>("said");
    QTest::newRow("none") << 0 << "Реестр в порядке: 0 учеников.";
    QTest::newRow("one") << 1 << "Реестр в порядке: 1 ученик.";
    QTest::newRow("three") << 3 << "Реестр в порядке: 3 ученика.";
    QTest::newRow("twelve") << 12 << "Реестр в порядке: 12 учеников.";
    QTest::newRow("twenty-one") << 21 << "Реестр в порядке: 21 ученик.";
}

void CheckCommandTest::intactRegister_countedExitZero()
{
    QFETCH(int, pupils);
    QFETCH(QString, said);
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(pupils);
    QTemporaryDir dir;
    const bool server = TestRegister::onPostgres();
    const QString workDir = server ? dir.path() : QFileInfo(reg.connectionString()).absolutePath();
    const ProgramRun run = ProgramRun::of(
        workDir, server ? QStringList{"--check", "--database", reg.connectionString()} : QStringList{"--check"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outText(), said);
}

void CheckCommandTest::flippedBytes_noticedExitOne()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    Damage::flipPupilPage(wd.registerPath());
    const ProgramRun run = ProgramRun::of(wd.path(), {"--check"});
    QCOMPARE(run.exitCode, 1);
    // In Russian; SQLite's own words on the lines after, for whoever helps.
    QVERIFY2(run.err.startsWith(QStringLiteral("Реестр не в порядке. Файл «База.mdb» повреждён: часть его страниц не "
                                               "читается.\n")),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("\nPage ")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

void CheckCommandTest::recover_keepsEveryRowSQLiteCanRead()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    // One pupil with NULLs and empty texts, which must stay apart.
    StoredRegister{wd.registerPath()}.run(
        QStringLiteral("update BD set Отчество = NULL, Класс = '' where № = 2999"));
    Damage::flipPupilPage(wd.registerPath(), 3);
    const QByteArray damaged = wd.fileHash();
    // What SQLite can read: every pupil looked up by its №.
    QList<QVariantList> readable;
    for (int n = 1; n <= 3000; ++n) {
        OtherProgram file(wd.registerPath());
        const QList<QVariantList> row = file.rows(QStringLiteral("select * from BD where № = ?"), {n});
        if (file.error().isEmpty() && !row.isEmpty())
            readable << row.first();
    }
    QVERIFY(readable.size() > 2000 && readable.size() < 3000);

    const QString saved = wd.path() + QStringLiteral("/спасённый.mdb");
    const ProgramRun run = ProgramRun::of(wd.path(), {"--check", "--recover", saved});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.startsWith(QStringLiteral("Реестр не в порядке.")), qPrintable(run.err));
    QCOMPARE(run.outText(), QStringLiteral("В новый реестр «%1» сохранено учеников: %2. Повреждённый файл «База.mdb» не "
                                           "изменён.")
                                .arg(saved)
                                .arg(readable.size()));
    OtherProgram file(saved);
    QCOMPARE(file.rows(QStringLiteral("select * from BD order by №")), readable);
    QCOMPARE(file.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(wd.fileHash(), damaged);
    // A register the program opens and checks whole.
    QCOMPARE(ProgramRun::of(wd.path(), {"--restore", saved, "--yes"}).exitCode, 0);
    const ProgramRun check = ProgramRun::of(wd.path(), {"--check"});
    QCOMPARE(check.exitCode, 0);
    QVERIFY2(check.outText().startsWith(QStringLiteral("Реестр в порядке: %1 ").arg(readable.size())),
             qPrintable(check.outText()));
}

void CheckCommandTest::recover_listsRowsTheRulesRefuse()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    // Values the register's rules never let in, written by a program that
    // set the rules aside.
    {
        OtherProgram other(wd.registerPath());
        QVERIFY(other.exec(QStringLiteral("pragma ignore_check_constraints = 1")));
        QVERIFY(other.exec(QStringLiteral("update BD set [Дата рождения] = '31.02.2010' where № = 7")));
        QVERIFY(other.exec(QStringLiteral("update BD set Класс = ? where № = 8"), {QString(51, u'Я')}));
    }
    Damage::flipPupilPage(wd.registerPath(), 5);
    const QString saved = wd.path() + QStringLiteral("/спасённый.mdb");
    const ProgramRun run = ProgramRun::of(wd.path(), {"--check", "--recover", saved});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.mid(1), (QStringList{
                                  "Не приняты правилами реестра (2):",
                                  "  № 7: " + RegisterSchema::notDateMessage(QStringLiteral("Дата рождения")),
                                  "  № 8: " + RegisterSchema::tooLongMessage(QStringLiteral("Класс"), 50),
                              }));
    OtherProgram file(saved);
    QCOMPARE(file.value(QStringLiteral("select count(*) from BD where № in (7, 8)")).toInt(), 0);
}

void CheckCommandTest::recover_refusesExistingFile()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    WorkDir wd;
    wd.makeRegister(3000);
    Damage::flipPupilPage(wd.registerPath());
    const QString taken = wd.path() + QStringLiteral("/занято.mdb");
    QFile f(taken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("своё");
    f.close();
    const ProgramRun run = ProgramRun::of(wd.path(), {"--check", "--recover", taken});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Файл «%1» уже существует; ничего не сохранено, файл не изменён.").arg(taken)),
             qPrintable(run.err));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("своё"));
    QCOMPARE(folderContents(wd.path()), (QStringList{"База.mdb", "занято.mdb"}));
}

QTEST_GUILESS_MAIN(CheckCommandTest)
#include "tst_checkcommand.moc"

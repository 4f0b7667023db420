// `pupil-register --import-access FILE`, run as a user runs it: without a
// display, in a working directory of its own.

#include "data/engines/sqlite/SqliteEngine.h"
#include "support/JetFixture.h"
#include "support/OtherProgram.h"

#include <QDir>
#include <QProcess>
#include "support/ProgramRun.h"

#include <QTemporaryDir>
#include <QTest>

// Runs the program in a fresh temporary folder for each data row and compares its exit code,
// standard error and standard output in full. One test covers imports that succeed, the other two
// cover imports that end in a message. Each then looks at the disk: the new register's row count
// and the untouched source after a success, the unchanged folder listing after a refusal. The
// fixtures are required once, before the first test, since the tests copy them.
class ImportCommandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { JetFixture::requireFixtures(); }
    void converts_printsSummary_data();
    void converts_printsSummary();
    void refuses_leavesEverythingAsItWas_data();
    void refuses_leavesEverythingAsItWas();
    void unreadable_toldInRussianNamingTheFileAsGiven_data();
    void unreadable_toldInRussianNamingTheFileAsGiven();
};

void ImportCommandTest::converts_printsSummary_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("from"); // a value typed differently; empty: none
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QStringList>("summary");
    QTest::newRow("text birth dates") << "register-jet4-text" << QByteArray() << QByteArray()
                                      << QStringList{"Прочитано учеников: 12", "Записано учеников: 12",
                                                     "Особых значений нет", "Других таблиц и запросов в файле нет"};
    QTest::newRow("Date/Time birth dates") << "register-jet4-date" << QByteArray() << QByteArray()
                                           << QStringList{"Прочитано учеников: 8", "Записано учеников: 8",
                                                          "Особых значений нет", "Других таблиц и запросов в файле нет"};
    // The month 10 becomes 13, in a text of the same ten characters. The pupil is still counted as
    // written, 12 of 12: a bad date costs the field and not the row, and the summary names the
    // pupil's number, the column and the text found.
    QTest::newRow("a date that is none") << "register-jet4-text" << JetFixture::compressedText("17.10.2008")
                                         << JetFixture::compressedText("17.13.2008")
                                         << QStringList{"Прочитано учеников: 12", "Записано учеников: 12",
                                                        "Особые значения (1):",
                                                        "  № 12, «Дата рождения»: «17.13.2008» — не дата; поле оставлено пустым",
                                                        "Других таблиц и запросов в файле нет"};
}

void ImportCommandTest::converts_printsSummary()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QStringList, summary);
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("Старая база.mdb"));
    QVERIFY(JetFixture::copyTo(fixture + QStringLiteral(".mdb"), access));
    if (!from.isEmpty())
        JetFixture::replaceOnce(access, from, to);
    // Hashed after the replacement above, so that a difference at the end can only come from the
    // program's run.
    const QByteArray before = JetFixture::hashOf(access);

    const ProgramRun r = ProgramRun::of(dir.path(), {QStringLiteral("--import-access"), access});

    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    const QString target = dir.filePath(QStringLiteral("База.mdb"));
    // The lists are compared whole, so a missing, extra or reordered line of output fails, as does
    // a path in the first line that differs from the one given.
    QCOMPARE(r.out, QStringList{QStringLiteral("Ученики перенесены из «%1» в реестр «%2».").arg(access, target)} + summary);
    QCOMPARE(JetFixture::hashOf(access), before);
    // The new register is opened through another reader than the importer, and its rows are
    // counted against the fixture's own CSV, so the count does not rest on what the summary
    // claims.
    OtherProgram db(target);
    QCOMPARE(db.value(QStringLiteral("select count(*) from BD")).toInt(),
             JetFixture::expectedRows(fixture + QStringLiteral(".csv")).size());
}

void ImportCommandTest::refuses_leavesEverythingAsItWas_data()
{
    QTest::addColumn<bool>("registerThere");
    QTest::addColumn<QStringList>("arguments"); // FILE: the Access copy
    // 1 when the import itself cannot be done, 2 when the arguments do not go together.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("a register is there") << true << QStringList{"--import-access", "FILE"} << 1
                                         << "Ученики не перенесены. Файл «База.mdb» уже существует; перенос не выполнен.\n";
    QTest::newRow("no such file") << false << QStringList{"--import-access", "нет такого.mdb"} << 1
                                  << "Ученики не перенесены. Файл «нет такого.mdb» не найден.\n";
    QTest::newRow("with --new-register") << false << QStringList{"--new-register", "--import-access", "FILE"} << 2
                                         << "--import-access FILE требует имя файла и не сочетается с --new-register\n";
}

void ImportCommandTest::refuses_leavesEverythingAsItWas()
{
    QFETCH(bool, registerThere);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("old.mdb"));
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    if (registerThere)
        SqliteEngine::createRegister(dir.filePath(QStringLiteral("База.mdb")));
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    const QByteArray registerBefore = JetFixture::hashOf(dir.filePath(QStringLiteral("База.mdb")));
    // Only the arguments are filled in. The FILE in the expected message of the --new-register row
    // is literal text that the program prints.
    arguments.replaceInStrings(QStringLiteral("FILE"), access);

    const ProgramRun r = ProgramRun::of(dir.path(), arguments);

    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.err, message);
    QCOMPARE(r.out, QStringList());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    // Matters where a register was there beforehand: the listing alone would not show that its
    // contents had changed. Where there was none, the listing shows that none appeared.
    QCOMPARE(JetFixture::hashOf(dir.filePath(QStringLiteral("База.mdb"))), registerBefore);
}

void ImportCommandTest::unreadable_toldInRussianNamingTheFileAsGiven_data()
{
    QTest::addColumn<bool>("damaged"); // a spoiled copy of a fixture; false: a file that is no Access database
    QTest::addColumn<QString>("message");
    QTest::newRow("no Access file, in another folder")
        << false << "Ученики не перенесены. Файл «старый/База.mdb» не является базой данных Microsoft Access.\n";
    // libmdb writes "offset … is beyond EOF" to standard error on this one.
    QTest::newRow("a damaged table definition, libmdb's own words kept off")
        << true << "Ученики не перенесены. В таблице BD файла Access нет столбца №: номера учеников взять неоткуда.\n";
}

void ImportCommandTest::unreadable_toldInRussianNamingTheFileAsGiven()
{
    QFETCH(bool, damaged);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("старый")));
    // A relative path, and the same file name as the register's. The message must repeat it as
    // given, not as an absolute path, and a file of that name in a subfolder must not count as a
    // register already there.
    const QString given = QStringLiteral("старый/База.mdb");
    const QString access = dir.filePath(given);
    if (damaged) {
        QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    }
    {
        // ReadWrite keeps what the copied fixture holds, where WriteOnly would cut it to nothing,
        // and creates the file when there was no copy. The block closes the file, so the bytes are
        // on disk before the program starts.
        QFile f(access);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // For the damaged copy 24 * 4096 + 100 = 98404: the 1000 bytes fall inside one 4096-byte
        // page and the start of the file stays as it was, so it is still recognised as an Access
        // file. Without a copy, the 1000 bytes are the whole file.
        QVERIFY(f.seek(damaged ? 24 * 4096 + 100 : 0));
        f.write(QByteArray(1000, '\x5a'));
    }
    const ProgramRun r = ProgramRun::of(dir.path(), {QStringLiteral("--import-access"), given});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, message);
    QCOMPARE(r.out, QStringList());
    // Only files are listed, so the subfolder does not show. An empty list means that no register
    // was begun in the working directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(ImportCommandTest)
#include "tst_importcommand.moc"

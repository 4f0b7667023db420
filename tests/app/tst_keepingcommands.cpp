// A register file's keeping from the command line, as an office meets it:
// a restore brings back the pupils of a backup and nothing else its file
// holds, each keeping the register's rules; --check says what is not the
// register's and notices a search index that no longer matches its table;
// a write another program left unfinished is rolled back before a command
// looks; a disk without room for a restore is said before anything is
// written; a working folder whose name is no valid text works.

#include "data/engines/sqlite/SqliteEngine.h"
#include "data/files/Backups.h"
#include "data/files/PupilGenerator.h"
#include "support/Damage.h"
#include "support/OtherProgram.h"
#include "support/ProgramRun.h"
#include "support/WorkDir.h"
#include "support/TestPlatform.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// Reads the schema as sorted lines of type and name, such as "table BD", so that two lists taken
// at different times can be compared as they are.
QStringList objectsOf(const QString &file)
{
    OtherProgram db(file);
    QStringList out;
    for (const QVariantList &row : db.rows(QStringLiteral("select type || ' ' || name from sqlite_master order by 1")))
        out << row.first().toString();
    return out;
}

// Counts the pupils unless given another query. Such a query must yield a single number, since
// only one value is read and turned into an int.
int count(const QString &file, const QString &sql = QStringLiteral("select count(*) from BD"))
{
    OtherProgram db(file);
    return db.value(sql).toInt();
}

// A backup as another program may have left it: the pupils of a register,
// and beside them what the program never makes.
void plant(const QString &backup, const QString &what)
{
    OtherProgram db(backup);
    if (what == u"trigger") {
        // Once this trigger is in a register, adding one pupil deletes all the others. A restore
        // that carried it over would show at the next insert. A QVERIFY that fails in this helper
        // ends only the helper: the calling test goes on, already marked as failed.
        QVERIFY(db.exec(QStringLiteral("create trigger t after insert on BD begin delete from BD where \"№\" <> new.\"№\"; end")));
    } else if (what == u"view and table") {
        QVERIFY(db.exec(QStringLiteral("create view v as select * from BD")));
        QVERIFY(db.exec(QStringLiteral("create table extra (x)")));
        // 100000 bytes that belong to no pupil, in a table the restore must name and leave behind.
        QVERIFY(db.exec(QStringLiteral("insert into extra values (zeroblob(100000))")));
    }
}

// A register whose BD keeps none of the register's rules, with one pupil
// who breaks them beside two who keep them.
void ruleless(const QString &file)
{
    sqlite3 *db = nullptr;
    // Opened through the SQLite library itself, so nothing of the program adds its rules to the
    // table.
    QCOMPARE(sqlite3_open(Platform::encodedName(file).constData(), &db), SQLITE_OK);
    // The three pupils get the numbers 1, 2 and 3. SQLite's printf('%.300c', 'Ж') repeats the
    // letter 300 times, so № 2 has a surname far over the 50 characters allowed, and it is the
    // number the tests look for in the messages.
    const char *sql = "create table BD (\"№\" integer primary key autoincrement, \"Фамилия\" text, \"Имя\" text, "
                      "\"Отчество\" text, \"Дата рождения\" text, \"Класс\" text, \"Школа\" text, \"Город\" text, "
                      "\"Адрес\" text, \"Домашний телефон\" text);"
                      "insert into BD (Фамилия) values ('Иванов');"
                      "insert into BD (Фамилия) values (printf('%.300c', 'Ж'));"
                      "insert into BD (Фамилия, Класс) values ('Петрова', '5А');";
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Another program killed in the middle of a write: the register's pages
// half changed, the journal to roll them back beside it.
void interruptedWrite(const QString &file)
{
    const QByteArray name = Platform::encodedName(file);
    // The child ends with the transaction open and the connection never closed. Closing it would
    // roll the update back and remove the journal, leaving nothing for the tests to find.
    QCOMPARE(TestPlatform::inChild([&] {
                 sqlite3 *db = nullptr;
                 sqlite3_open(name.constData(), &db);
                 // A small cache writes changed pages into the file before the end.
                 sqlite3_exec(db, "pragma cache_size = 1; begin; update BD set Фамилия = 'Недописанный'", nullptr,
                              nullptr, nullptr);
                 return 0;
             }),
             0);
    // The journal is there only if changed pages had to be written, so the register must be larger
    // than the tiny cache. The callers use 3000 pupils. Without a journal the tests built on this
    // would prove nothing.
    QVERIFY(QFileInfo::exists(file + QStringLiteral("-journal")));
}

} // namespace

// Tests share no fields: each builds its own folder and register, so they can run alone or in any
// order. The program runs as a separate process, and its results are mostly read back through
// OtherProgram, a connection of its own, rather than taken from what the program says.
class KeepingCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void restore_bringsBackOnlyThePupils_data();
    void restore_bringsBackOnlyThePupils();
    void restore_pupilsTheRulesRefuse_stopUnlessAsked();
    void check_saysWhatIsNotInOrder_data();
    void check_saysWhatIsNotInOrder();
    void leftoverJournal_rolledBackBeforeTheCommandLooks_data();
    void leftoverJournal_rolledBackBeforeTheCommandLooks();
    void leftoverJournal_folderReadOnly_saysWhatWaitsAndWhatToDo();
    void restore_noRoomOnDisk_saidBeforeAnythingIsWritten();
    void restore_keepsTheKeepingRule();
    void fileWithoutTableBD_saidToBeNoRegisterNorBackup();
    void folderNameNoValidText_commandsWork();
};

void KeepingCommandsTest::restore_bringsBackOnlyThePupils_data()
{
    // The first column tells plant() what to put into the backup, the second is the text by which
    // the program must name it.
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("said");
    QTest::newRow("a trigger that deletes every other pupil") << "trigger" << "триггер «t» таблицы «BD»";
    QTest::newRow("a view and a table of another program") << "view and table" << "представление «v», таблица «extra»";
}

void KeepingCommandsTest::restore_bringsBackOnlyThePupils()
{
    QFETCH(QString, planted);
    QFETCH(QString, said);
    WorkDir wd;
    wd.makeRegister(1000);
    const QString backup = wd.path() + QStringLiteral("/копия.mdb");
    QCOMPARE(ProgramRun::of(wd.path(), {"--backup", backup}).exitCode, 0);
    // Planted after the program has made the backup, so the pupils in it are the register's own
    // and only the extra objects are foreign.
    plant(backup, planted);
    // Taken before the restore and compared after it: the register must end with the same tables,
    // indexes and other objects, neither more nor fewer.
    const QStringList own = objectsOf(wd.registerPath());
    // The register gave numbers past the backup's since.
    {
        // This pupil gets № 1001, which the backup knows nothing of. The register now has 1001
        // pupils against the 1000 of the backup, the two counts the restore reports. The block
        // closes the connection before the program runs.
        OtherProgram db(wd.registerPath());
        QVERIFY(db.exec(QStringLiteral("insert into BD (Фамилия) values ('Позже')")));
    }

    const ProgramRun run = ProgramRun::of(wd.path(), {"--restore", backup, "--yes"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains(said) && run.err.contains(QStringLiteral("возвращаются только ученики")), qPrintable(run.err));
    QVERIFY2(run.outText().endsWith(QStringLiteral("Учеников было: 1001, стало: 1000.")), qPrintable(run.outText()));
    QCOMPARE(objectsOf(wd.registerPath()), own);
    OtherProgram db(wd.registerPath());
    // The text of the statement is compared, not just the name of the table: BD must have been
    // created by the register's own schema with all its rules.
    QCOMPARE(db.value(QStringLiteral("select sql from sqlite_master where name = 'BD'")).toString(), SqliteEngine::schemaSql());
    // The next pupil keeps every other one, and gets a № never given.
    QVERIFY(db.exec(QStringLiteral("insert into BD (Фамилия) values ('Новый')")));
    // 1000 restored pupils and the new one. Had the trigger come along, the count would be 1.
    QCOMPARE(db.value(QStringLiteral("select count(*) from BD")).toInt(), 1001);
    // The highest restored number is 1000, but 1001 was given to the pupil added after the backup.
    // The counter must survive the restore, so the new pupil is 1002.
    QCOMPARE(db.value(QStringLiteral("select max(№) from BD")).toInt(), 1002);
    QCOMPARE(db.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
}

void KeepingCommandsTest::restore_pupilsTheRulesRefuse_stopUnlessAsked()
{
    WorkDir wd;
    wd.makeRegister(10);
    const QString backup = wd.path() + QStringLiteral("/чужая.mdb");
    ruleless(backup);
    // Hash of the whole register file, to show that a refused restore changed not one byte of it.
    const QByteArray before = wd.fileHash();

    const ProgramRun refused = ProgramRun::of(wd.path(), {"--restore", backup, "--yes"});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("таблица BD без правил реестра")), qPrintable(refused.err));
    QVERIFY2(refused.err.contains(QStringLiteral("№ 2: Значение поля «Фамилия» длиннее 50 символов")), qPrintable(refused.err));
    QVERIFY2(refused.err.contains(QStringLiteral("--skip-refused")), qPrintable(refused.err));
    QCOMPARE(wd.fileHash(), before);
    // The refusal comes before the register is copied aside: even the folder for backups has not
    // been made.
    QVERIFY(!QFileInfo::exists(wd.path() + QStringLiteral("/Резервные копии")));

    // The same command with the option the refusal named. № 2 is left out and the other two pupils
    // are taken.
    const ProgramRun taken = ProgramRun::of(wd.path(), {"--restore", backup, "--yes", "--skip-refused"});
    QCOMPARE(taken.exitCode, 0);
    QVERIFY2(taken.outText().contains(QStringLiteral("стало: 2.")), qPrintable(taken.outText()));
    OtherProgram db(wd.registerPath());
    // The pupils keep their own numbers: № 3 does not move up into the place of the refused № 2.
    QCOMPARE(db.value(QStringLiteral("select group_concat(№ || ' ' || Фамилия, ', ') from BD")).toString(),
             QStringLiteral("1 Иванов, 3 Петрова"));
    // The register's own rules now: another program is refused the same.
    QVERIFY(!db.exec(QStringLiteral("insert into BD (Фамилия) values (printf('%.300c', 'Ж'))")));
    // Past the ten numbers the register had given.
    QVERIFY(db.exec(QStringLiteral("insert into BD (Фамилия) values ('Новый')")));
    // The backup's highest number is 3, but the register had given out 1 to 10 before the restore,
    // so the next one is 11 and not 4.
    QCOMPARE(db.value(QStringLiteral("select max(№) from BD")).toInt(), 11);
}

void KeepingCommandsTest::check_saysWhatIsNotInOrder_data()
{
    QTest::addColumn<QString>("damage");
    // Each string must occur somewhere in the error output; their order and the text around them
    // are not checked.
    QTest::addColumn<QStringList>("said");
    QTest::newRow("a trigger of another program")
        << "trigger" << QStringList{"Реестр не в порядке: в файле есть то, чего эта программа не делает: триггер «t» таблицы «BD»"};
    QTest::newRow("no rules, a pupil who breaks them")
        << "ruleless"
        << QStringList{"таблица BD без правил реестра", "Правила реестра не принимают учеников (1):",
                       "№ 2: Значение поля «Фамилия» длиннее 50 символов"};
    // Here the damage is in the index alone, so the message has to name the pupil without an
    // entry, № 500, and also say that all 3000 pupils are whole.
    QTest::newRow("one flipped bit in a search index")
        << "index"
        << QStringList{"Реестр не в порядке. Файл «База.mdb» повреждён: в индексе «BD: поиск по полю Фамилия» нет записей "
                       "учеников (1: № 500).",
                       "Ученики целы (3000 учеников): повреждены только индексы поиска"};
}

void KeepingCommandsTest::check_saysWhatIsNotInOrder()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, said);
    WorkDir wd;
    if (damage == u"ruleless") {
        // The register itself is the file without rules here, where the restore test uses such a
        // file as the backup.
        ruleless(wd.registerPath());
    } else {
        wd.makeRegister(3000);
        if (damage == u"trigger") {
            plant(wd.registerPath(), damage);
        } else {
            {
                // Gives № 500 a known surname, by which its index entry can be found. The inner
                // block closes the connection first, so that SQLite has finished with the file
                // when its bytes are changed directly.
                OtherProgram db(wd.registerPath());
                QVERIFY(db.exec(QStringLiteral("update BD set Фамилия = 'Петров' where № = 500")));
            }
            Damage::flipIndexEntry(wd.registerPath(), QStringLiteral("Петров"), 500);
        }
    }
    const QByteArray before = wd.fileHash();
    const ProgramRun run = ProgramRun::of(wd.path(), {"--check"});
    QCOMPARE(run.exitCode, 1);
    for (const QString &line : said)
        QVERIFY2(run.err.contains(line), qPrintable(run.err));
    // Everything said about a register that is not in order goes to the error output, and standard
    // output stays empty.
    QVERIFY(run.out.isEmpty());
    // --check reports and repairs nothing: even with a damaged index the file stays the same byte
    // for byte.
    QCOMPARE(wd.fileHash(), before);
}

void KeepingCommandsTest::leftoverJournal_rolledBackBeforeTheCommandLooks_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("said");
    // Each command states the number of pupils in its own words. All three must say 3000, the
    // count once the unfinished write is undone.
    QTest::newRow("--check") << QStringList{"--check"} << "Реестр в порядке: 3000 учеников.";
    QTest::newRow("--backup") << QStringList{"--backup", "копия.mdb"} << "(учеников: 3000)";
    QTest::newRow("--restore") << QStringList{"--restore", "копия.mdb", "--yes"} << "Учеников было: 3000, стало: 3000.";
}

void KeepingCommandsTest::leftoverJournal_rolledBackBeforeTheCommandLooks()
{
    QFETCH(QStringList, command);
    QFETCH(QString, said);
    WorkDir wd;
    wd.makeRegister(3000);
    // The backup for --restore has to be made before the interrupted write. Made after it, the
    // --backup would meet the journal first and roll it back, leaving the restore nothing to deal
    // with.
    if (command.first() == u"--restore")
        QCOMPARE(ProgramRun::of(wd.path(), {"--backup", "копия.mdb"}).exitCode, 0);
    interruptedWrite(wd.registerPath());
    const ProgramRun run = ProgramRun::of(wd.path(), command);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.outText().contains(said), qPrintable(run.outText() + run.err));
    // SQLite removes the journal once it has rolled back, so its absence and the surnames below
    // show together that the undoing is complete.
    QVERIFY(!QFileInfo::exists(wd.registerPath() + QStringLiteral("-journal")));
    // The interrupted update was giving this surname to every pupil, so a single one left would
    // mean a page that was not rolled back.
    QCOMPARE(count(wd.registerPath(), QStringLiteral("select count(*) from BD where Фамилия = 'Недописанный'")), 0);
    QCOMPARE(count(wd.registerPath()), 3000);
}

void KeepingCommandsTest::leftoverJournal_folderReadOnly_saysWhatWaitsAndWhatToDo()
{
    WorkDir wd;
    wd.makeRegister(3000);
    interruptedWrite(wd.registerPath());
    // Modes do not stop root: the folder is made immutable for it.
    const bool root = TestPlatform::runsAsRoot();
    if (root ? QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), wd.path()}) != 0
             : !TestPlatform::setMode(wd.path(), 0500))
        QSKIP("no folder can be made read-only here");
    // Declared after wd, so it runs before wd is destroyed, on a failed check as well: a folder
    // still immutable or without write permission could not be cleared away.
    const auto writable = qScopeGuard([&] {
        if (root)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), wd.path()});
        TestPlatform::setMode(wd.path(), 0700);
    });
    // The copy would go to a folder that can be written to, so the only thing in the way of
    // --backup is the rollback waiting in the register's folder.
    const QTemporaryDir out;
    const QString copy = out.filePath(QStringLiteral("копия.mdb"));
    for (const QStringList &command : {QStringList{"--check"}, QStringList{"--backup", copy}}) {
        const ProgramRun run = ProgramRun::of(wd.path(), command);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Запись в реестр «База.mdb» была прервана и ждёт отката")) &&
                     run.err.contains(QStringLiteral("Дайте права на запись в папку")),
                 qPrintable(run.err));
        // No copy may appear, not even a partial one: it would be made from pages that are half
        // changed.
        QVERIFY(!QFileInfo::exists(copy));
    }
    // Left for whoever may write to roll back.
    QVERIFY(QFileInfo::exists(wd.registerPath() + QStringLiteral("-journal")));
}

void KeepingCommandsTest::restore_noRoomOnDisk_saidBeforeAnythingIsWritten()
{
    if (!TestPlatform::runsAsRoot())
        QSKIP("a small disk of its own is mounted only by root");
    // Declared ahead of the small disk, so the folder outlives what is mounted on it. The register
    // is built in source, outside the disk, because its size decides how large the disk must be.
    QTemporaryDir disk;
    WorkDir source;
    source.makeRegister(3000);
    // The disk is given two and a half times this size, in KiB, and 64 more. For a register of 400
    // KiB that is 1064 KiB: the two files take 800, and the 264 left are less than one more copy
    // needs.
    const qint64 size = QFileInfo(source.registerPath()).size();
    // Room for the register and its backup, not for what a restore writes.
    const TestPlatform::SmallDisk small(disk.path(), (2 * size + size / 2) / 1024 + 64);
    if (!small.isMounted())
        QSKIP("no small disk can be mounted here");
    QVERIFY(QFile::copy(source.registerPath(), disk.filePath(QStringLiteral("База.mdb"))));
    QVERIFY(QFile::copy(source.registerPath(), disk.filePath(QStringLiteral("копия.mdb"))));
    QFile reg(disk.filePath(QStringLiteral("База.mdb")));
    QVERIFY(reg.open(QIODevice::ReadOnly));
    const QByteArray before = reg.readAll();
    // Closed before the program runs, and opened again afterwards so that the second reading
    // starts from the beginning of the file.
    reg.close();

    const ProgramRun run = ProgramRun::of(disk.path(), {"--restore", "копия.mdb", "--yes"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Недостаточно места на диске: чтобы вернуть резервную копию, нужно")),
             qPrintable(run.err));
    QVERIFY(reg.open(QIODevice::ReadOnly));
    QCOMPARE(reg.readAll(), before);
    // Hidden entries count too: no temporary file, journal or folder for backups may have been
    // started before the lack of room was noticed.
    QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"База.mdb", "копия.mdb"}));
}

void KeepingCommandsTest::restore_keepsTheKeepingRule()
{
    WorkDir wd;
    wd.makeRegister(30);
    const QDateTime now = QDateTime::currentDateTime();
    // Twelve copies of this morning, each of the register as it changed.
    for (int i = 0; i < 12; ++i) {
        // One more pupil before each copy, so the copies differ by their counts: the first holds
        // 31 pupils, the last 42. Their times run from twelve minutes ago to one minute ago.
        OtherProgram(wd.registerPath()).exec(QStringLiteral("insert into BD (Фамилия) values ('Ещё')"));
        Backups::make(wd.registerPath(), now.addSecs(-60 * (12 - i)));
    }
    // Making a copy this way removes none of the older ones, so all twelve are still there when
    // the restore begins.
    QCOMPARE(Backups::list(wd.registerPath()).size(), std::size_t(12));
    // The list runs from the newest to the oldest, so the last entry is the copy with 31 pupils.
    // It is also one of those the ten-copy rule then drops, and the restore must have read it by
    // that time.
    const QString oldest = Backups::list(wd.registerPath()).back().path;
    QCOMPARE(ProgramRun::of(wd.path(), {"--restore", oldest, "--yes"}).exitCode, 0);
    // The register as it was is the thirteenth, and only the ten newest stay.
    const std::vector<Backups::Entry> kept = Backups::list(wd.registerPath());
    QCOMPARE(kept.size(), std::size_t(10));
    // 30 pupils and the 12 added make 42. The newest copy must hold the register as it stood
    // before the restore, not the 31 pupils that were brought back.
    QCOMPARE(count(kept.front().path), 42);
}

void KeepingCommandsTest::fileWithoutTableBD_saidToBeNoRegisterNorBackup()
{
    WorkDir wd;
    // A sound SQLite database, only with another table, so the refusal must come from the missing
    // BD and not from a file that cannot be read.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(Platform::encodedName(wd.registerPath()).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "create table pupils (name text)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const QString backup = wd.path() + QStringLiteral("/чужой.mdb");
    QVERIFY(QFile::copy(wd.registerPath(), backup));
    const ProgramRun check = ProgramRun::of(wd.path(), {"--check"});
    QCOMPARE(check.exitCode, 1);
    // The whole message is compared, apart from the line break at its end. The file is named
    // without its folder and called no register here, no backup below: the same contents are
    // judged by the part the command gives them.
    QCOMPARE(check.err.trimmed(), QStringLiteral("Реестр не в порядке. Файл «База.mdb» — не реестр учеников: в нём нет таблицы BD."));
    const ProgramRun restore = ProgramRun::of(wd.path(), {"--restore", backup, "--yes"});
    QCOMPARE(restore.exitCode, 1);
    QCOMPARE(restore.err.trimmed(), QStringLiteral("Резервная копия не возвращена. Файл «чужой.mdb» — не резервная копия "
                                                   "реестра учеников: в нём нет таблицы BD; ничего не изменено."));
}

void KeepingCommandsTest::folderNameNoValidText_commandsWork()
{
    QTemporaryDir parent;
    // «реестр» after two bytes that are no UTF-8 at all.
    const QByteArray folder = Platform::encodedName(parent.path()) + "/\xff\xfe" + QByteArray("реестр");
    // The bytes FF and FE occur in no UTF-8 text, so a QString could not carry this name
    // unchanged. The folder, the register in it and the check at the end all go through functions
    // that take the name as bytes.
    QVERIFY(TestPlatform::makeFolderNamed(folder, 0700));
    WorkDir source;
    source.makeRegister(30);
    QFile from(source.registerPath());
    QVERIFY(from.open(QIODevice::ReadOnly));
    // Read from an ordinary folder and written as bytes into the odd one, since QFile::copy()
    // takes its target as a QString.
    const QByteArray bytes = from.readAll();
    QVERIFY(TestPlatform::writeFileNamed(folder + "/" + Platform::encodedName(QStringLiteral("База.mdb")), bytes));

    // The order matters: --backup makes the "копия.mdb" that --restore reads, and the second
    // --check looks at the register after it has been replaced.
    for (const QStringList &command : {QStringList{"--check"}, QStringList{"--backup", "копия.mdb"},
                                       QStringList{"--restore", "копия.mdb", "--yes"}, QStringList{"--check"}}) {
        // Only the system has the folder's name as it is: the program is
        // started in it by the shell.
        QProcess p;
        p.setWorkingDirectory(parent.path());
        // printf turns the octal 377 and 376 back into the bytes FF and FE. The "sh" after the
        // script becomes $0, and the program with its arguments becomes "$@". exec puts the
        // program in the shell's place, so the exit code read below is the program's own.
        p.start(QStringLiteral("sh"), QStringList{"-c", "cd \"$(printf '\\377\\376')реестр\" && exec \"$@\"", "sh",
                                                  QStringLiteral(PUPIL_EXECUTABLE)} +
                                          command);
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0, qPrintable(command.join(u' ') + u'\n' + err));
    }
    // The copies made beside the register must be in this very folder, not in one whose name was
    // altered on the way through text.
    QVERIFY(TestPlatform::existsNamed(folder + "/" + Platform::encodedName(QStringLiteral("Резервные копии"))));
}

QTEST_GUILESS_MAIN(KeepingCommandsTest)
#include "tst_keepingcommands.moc"

// pupil-register --backup FILE and --restore FILE, run as a user runs them,
// on the engine of the run: a round trip keeps every value, NULL apart from
// an empty text, and every №; a restore asks first, refuses what is not an
// intact register, and a program that has the register open sees the
// restored pupils; a signal leaves nothing and changes nothing.

#include "data/schema/RegisterSchema.h"
#include "support/Damage.h"
#include "support/OtherProgram.h"
#include "support/FullPipe.h"
#include "support/ProcessWait.h"
#include "support/ProgramRun.h"
#include "support/RunningProgram.h"
#include "support/TestRegister.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

using Rows = QList<QStringList>;

// Every pupil with №, NULL as "<NULL>", by №.
Rows rowsOf(Engine &engine)
{
    // The names are quoted because PostgreSQL turns unquoted ones into lower case. The order by №
    // makes two lists comparable row by row.
    const std::unique_ptr<Snapshot> s = engine.select(QStringLiteral("select * from \"BD\" order by \"№\""), {});
    Rows out;
    for (std::size_t r = 0; r < s->rowCount(); ++r) {
        QStringList row;
        for (const RegisterSchema::Column &c : RegisterSchema::columns()) {
            // Looked up by name, so the cells follow RegisterSchema's order whatever order the
            // table has its columns in.
            const int col = s->columnIndex(c.name);
            row << (s->isNull(r, col) ? QStringLiteral("<NULL>") : s->text(r, col));
        }
        out << row;
    }
    return out;
}

// A backup is an SQLite file even when the register is on PostgreSQL, so it is read with
// SqliteEngine in either run.
Rows rowsOfFile(const QString &file)
{
    SqliteEngine engine(file);
    engine.refuseWrites(QStringLiteral("read only"));
    return rowsOf(engine);
}

// A pupil with a surname and nothing else.
Params onePupil(const QString &surname)
{
    // One value for each parameter of the insert statement, as in the rows of fillTricky. № is not
    // among them: the register gives it.
    Params p(9, Param::null());
    p[0] = Param::fromText(surname);
    return p;
}

// A program run with its standard input given.
struct Answered {
    // Stays -1 if the program crashed or did not end in time, which matches neither the 0 nor the
    // 1 a test expects.
    int exitCode = -1;
    QString out, err;
};

Answered runWithInput(const QString &dir, const QStringList &arguments, const QByteArray &input)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(PUPIL_EXECUTABLE), arguments);
    p.write(input);
    // Ends the input after the answer. With an empty answer the program meets the end of its input
    // instead of waiting for a line.
    p.closeWriteChannel();
    Answered a;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return a;
    a.exitCode = p.exitCode();
    a.out = QString::fromUtf8(p.readAllStandardOutput());
    a.err = QString::fromUtf8(p.readAllStandardError());
    return a;
}

} // namespace

// Each test function, and each row of its data, gets a new register and a new empty folder for the
// backup. The commands run as separate processes, and the tests judge them from outside: by exit
// code, by the words printed, and by what the register and the folder hold afterwards.
class BackupCommandTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void backupThenRestore_everyValueAndNumberKept();
    void backup_refusesExistingFile();
    void restore_refusesWhatIsNoIntactRegister_data();
    void restore_refusesWhatIsNoIntactRegister();
    void restore_asksAndTakesOnlyYes_data();
    void restore_asksAndTakesOnlyYes();
    void restore_programWithRegisterOpenSeesRestoredPupils();
    void backupStoppedBySignal_leavesNothing();
    void restoreStoppedAtQuestion_registerUnchanged();
    void stoppedOnceDone_saysDoneExitsWithTheSignal_data();
    void stoppedOnceDone_saysDoneExitsWithTheSignal();
    void usageErrors_data();
    void usageErrors();

private:
    // The arguments naming the register of the run, then `more`.
    QStringList args(const QStringList &more) const;
    // Where the commands run: the SQLite register's folder.
    QString workDir() const;
    QString backupFile() const { return out_->filePath(QStringLiteral("копия.mdb")); }
    void fillTricky();

    // Lives on SQLite or on PostgreSQL, as the run decides; tests that are about the register file
    // skip themselves on PostgreSQL.
    std::unique_ptr<TestRegister> reg_;
    // Apart from the register's folder, so that on SQLite whatever a command leaves beside the
    // backup shows up in a listing of this one.
    std::unique_ptr<QTemporaryDir> out_;
};

void BackupCommandTest::init()
{
    reg_ = std::make_unique<TestRegister>();
    QVERIFY(reg_->isValid());
    out_ = std::make_unique<QTemporaryDir>();
}

void BackupCommandTest::cleanup()
{
    reg_.reset();
    out_.reset();
}

QStringList BackupCommandTest::args(const QStringList &more) const
{
    // On SQLite nothing is added: the command finds the register through its working directory,
    // which workDir makes the register's folder.
    QStringList a;
    if (TestRegister::onPostgres())
        a << QStringLiteral("--database") << reg_->connectionString();
    return a + more;
}

QString BackupCommandTest::workDir() const
{
    // On PostgreSQL the register has no folder, so the commands run in the temporary one.
    return TestRegister::onPostgres() ? out_->path() : QFileInfo(reg_->connectionString()).absolutePath();
}

void BackupCommandTest::fillTricky()
{
    auto e = reg_->open();
    // Values that a copy could easily change: NULL beside empty texts, a 29 February, apostrophes,
    // quotation marks, brackets and a question mark, and long texts of 50, 100 and 200 Cyrillic
    // letters. The third pupil is there only to be deleted below, which leaves the numbers 1, 2, 4
    // and 5.
    const QList<QList<std::optional<QString>>> pupils = {
        {"Ёлкина", "Анна", std::nullopt, "29.02.2012", "", "Школа № 5 «Гимназия»", "Город", "ул. О'Нила, д. 1", "8-800"},
        {"", std::nullopt, "", "", std::nullopt, "", std::nullopt, "", std::nullopt},
        {"Удаляемый", "", "", "", "", "", "", "", ""},
        {QString(50, QChar(u'Щ')), "Иван", "Иванович", "01.01.2010", "11Б", QString(100, u'ш'), "Москва",
         QString(200, u'а'), "+7 (495) 000-00-00"},
        {"Последний", "\"кавычки\"", "[скобки] ?", "", "1А", "", "", "", ""},
    };
    for (const auto &p : pupils) {
        Params values;
        // A missing value goes in as NULL and "" as an empty text; rowsOf shows the two
        // differently, so a copy that mixes them up fails the comparison.
        for (const std::optional<QString> &v : p)
            values.push_back(v ? Param::fromText(*v) : Param::null());
        e->execute(RegisterSchema::insertStatement(), values);
    }
    // A gap in the numbers, which must stay.
    e->execute(QStringLiteral("delete from \"BD\" where \"Фамилия\" = ?"), {Param::fromText(QStringLiteral("Удаляемый"))});
}

void BackupCommandTest::backupThenRestore_everyValueAndNumberKept()
{
    fillTricky();
    const Rows before = rowsOf(*reg_->open());
    QCOMPARE(before.size(), 4);

    const ProgramRun backup = ProgramRun::of(workDir(), args({QStringLiteral("--backup"), backupFile()}));
    QCOMPARE(backup.exitCode, 0);
    QCOMPARE(backup.outText(), QStringLiteral("Резервная копия реестра записана в «%1» (учеников: 4).").arg(backupFile()));
    // The copy is compared by itself before the restore, so that a fault in writing it is not
    // taken for one in reading it back.
    QCOMPARE(rowsOfFile(backupFile()), before);
    OtherProgram file(backupFile());
    QCOMPARE(file.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));

    // Another pupil takes the place of the four, so the restore has to remove a row as well as
    // bring rows back. The program must report 1 before and 4 after.
    reg_->otherDesk(QStringLiteral("delete from \"BD\""));
    reg_->otherDesk(RegisterSchema::insertStatement(), onePupil(QStringLiteral("Чужой")));
    const ProgramRun restore =
        ProgramRun::of(workDir(), args({QStringLiteral("--restore"), backupFile(), QStringLiteral("--yes")}));
    QCOMPARE(restore.exitCode, 0);
    QVERIFY2(restore.outText().endsWith(QStringLiteral("Учеников было: 1, стало: 4.")), qPrintable(restore.outText()));
    auto e = reg_->open();
    QCOMPARE(rowsOf(*e), before);
    // The next pupil is numbered past every № the register has ever given:
    // past the backup's, and past the 6 «Чужой» had before the restore.
    e->execute(RegisterSchema::insertStatement(), onePupil(QStringLiteral("Новый")));
    const Rows after = rowsOf(*e);
    // The rows are sorted by № and № is the first cell, so this is the new pupil's number.
    QCOMPARE(after.last().first(), QStringLiteral("7"));
    QCOMPARE(after.size(), 5);
}

void BackupCommandTest::backup_refusesExistingFile()
{
    reg_->fill(3);
    QFile existing(backupFile());
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // Any content will do, as long as it can be recognised afterwards: the refusal must leave
    // these bytes as they are.
    existing.write("чужое");
    existing.close();
    const ProgramRun run = ProgramRun::of(workDir(), args({QStringLiteral("--backup"), backupFile()}));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err.trimmed(),
             QStringLiteral("Файл «%1» уже существует; резервная копия не записана, файл не изменён.").arg(backupFile()));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("чужое"));
    // Nothing but the old file: the refused command left no half-made copy beside it.
    QCOMPARE(folderContents(out_->path()), QStringList{QStringLiteral("копия.mdb")});
}

void BackupCommandTest::restore_refusesWhatIsNoIntactRegister_data()
{
    // The kind picks what the test puts in the backup's place, and the second column is a part of
    // the message expected on standard error. For "missing" no branch matches, so no file is made.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("a text file") << "text" << "«копия.mdb» не является резервной копией реестра учеников";
    QTest::newRow("another program's database") << "other" << "устроена не так, как в реестре учеников";
    QTest::newRow("a damaged backup") << "damaged" << "повреждён";
    QTest::newRow("no such file") << "missing" << "не найден";
}

void BackupCommandTest::restore_refusesWhatIsNoIntactRegister()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    reg_->fill(3);
    const Rows before = rowsOf(*reg_->open());
    if (kind == u"text") {
        QFile f(backupFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Long enough for a small database, but without the header an SQLite file begins with.
        f.write(QByteArray(8192, 'x'));
    } else if (kind == u"other") {
        sqlite3 *db = nullptr;
        sqlite3_open(backupFile().toUtf8().constData(), &db);
        // A sound database with a table of the right name, so only a look at its columns can tell
        // that it is not a register.
        sqlite3_exec(db, "create table BD (a text)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    } else if (kind == u"damaged") {
        SqliteEngine::createRegister(backupFile());
        SqliteEngine e(backupFile());
        // Enough pupils to fill many pages of the file, so that there are pupil pages to damage.
        PupilGenerator::fill(e, 3000);
        // Disconnected first, so that the damage is done to a file this engine no longer has open.
        e.disconnect();
        Damage::flipPupilPage(backupFile());
    }
    const ProgramRun run = ProgramRun::of(workDir(), args({QStringLiteral("--restore"), backupFile(), QStringLiteral("--yes")}));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("Резервная копия не возвращена.")), qPrintable(run.err));
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(rowsOf(*reg_->open()), before);
    // The folder for the register's earlier state must not appear either: the backup is refused
    // before the register is set aside. PostgreSQL has no such folder to look for.
    if (!TestRegister::onPostgres())
        QVERIFY(!QFileInfo::exists(workDir() + QStringLiteral("/Резервные копии")));
}

void BackupCommandTest::restore_asksAndTakesOnlyYes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("restored");
    // Only the Russian word is a yes, in small letters or capitals. Any other answer, an English y
    // and the end of the input included, must leave the register alone.
    QTest::newRow("да") << QByteArray("да\n") << true;
    QTest::newRow("ДА, capitals") << QByteArray("ДА\n") << true;
    QTest::newRow("нет") << QByteArray("нет\n") << false;
    QTest::newRow("y") << QByteArray("y\n") << false;
    QTest::newRow("nothing: the input ends") << QByteArray() << false;
}

void BackupCommandTest::restore_asksAndTakesOnlyYes()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, restored);
    reg_->fill(5);
    QCOMPARE(ProgramRun::of(workDir(), args({QStringLiteral("--backup"), backupFile()})).exitCode, 0);
    // Leaves 2 pupils of 5, so the count alone tells at the end whether the restore took place: 5
    // if it did, 2 if not.
    reg_->otherDesk(QStringLiteral("delete from \"BD\" where \"№\" > 2"));
    const Answered run = runWithInput(workDir(), args({QStringLiteral("--restore"), backupFile()}), answer);
    // The question goes to standard error and names the number of pupils in the backup, not the 2
    // now in the register.
    QVERIFY2(run.err.contains(QStringLiteral("(учеников: 5)? Введите «да»: ")), qPrintable(run.err));
    QCOMPARE(run.exitCode, restored ? 0 : 1);
    QCOMPARE(rowsOf(*reg_->open()).size(), restored ? 5 : 2);
    if (!restored)
        QVERIFY2(run.err.contains(QStringLiteral("замена не подтверждена, реестр не изменён")), qPrintable(run.err));
}

void BackupCommandTest::restore_programWithRegisterOpenSeesRestoredPupils()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    reg_->fill(40);
    QCOMPARE(ProgramRun::of(workDir(), {QStringLiteral("--backup"), backupFile()}).exitCode, 0);
    reg_->otherDesk(QStringLiteral("delete from BD where № > 10"));
    // Open all along, having read the register before.
    OtherProgram desk(reg_->connectionString());
    // This connection now knows the register with 10 pupils. The same query after the restore must
    // give 40, so the program has to notice that the file has changed under it.
    QCOMPARE(desk.value(QStringLiteral("select count(*) from BD")).toInt(), 10);

    const ProgramRun run = ProgramRun::of(workDir(), {QStringLiteral("--restore"), backupFile(), QStringLiteral("--yes")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(desk.value(QStringLiteral("select count(*) from BD")).toInt(), 40);
    QCOMPARE(desk.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    // Written into, not swapped: the program's change lands in the file the
    // window and everyone else opens.
    QVERIFY(desk.exec(QStringLiteral("insert into BD (Фамилия) values ('Гость')")));
    OtherProgram later(reg_->connectionString());
    // The 40 restored and the guest, read over a new connection. Had the file been swapped for
    // another, the guest would have gone into the old one and this would be 40.
    QCOMPARE(later.value(QStringLiteral("select count(*) from BD")).toInt(), 41);
    // The register as it was kept beside it first.
    const QStringList kept = QDir(workDir() + QStringLiteral("/Резервные копии")).entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    OtherProgram before(workDir() + QStringLiteral("/Резервные копии/") + kept.first());
    // The state just before the restore, 10 pupils, and not the 40 of the backup.
    QCOMPARE(before.value(QStringLiteral("select count(*) from BD")).toInt(), 10);
}

void BackupCommandTest::backupStoppedBySignal_leavesNothing()
{
    if (TestRegister::onPostgres())
        QSKIP("about the register file");
    reg_->fill(30);
    // Another program writing holds the register: the copy waits for it,
    // hidden file made, and the signal comes while it waits.
    OtherProgram writer(reg_->connectionString());
    QVERIFY(writer.exec(QStringLiteral("begin exclusive")));
    RunningProgram run(workDir(), {QStringLiteral("--backup"), backupFile()});
    QElapsedTimer waited;
    waited.start();
    // Ends as soon as something appears in the folder, or after ten seconds; the check below tells
    // the two apart.
    while (folderContents(out_->path()).isEmpty() && waited.elapsed() < 10000)
        QTest::qWait(10);
    QVERIFY2(!folderContents(out_->path()).isEmpty(), "the copy was not begun");
    run.send(SIGTERM);
    QVERIFY(run.waitForEnd());
    // Released only after the program has ended, so the copy could not have been finished in the
    // meantime.
    QVERIFY(writer.exec(QStringLiteral("rollback")));
    // The shell's convention for a program ended by a signal: 128 and its number, 143 for SIGTERM,
    // which is 15.
    QCOMPARE(run.exitCode(), 128 + SIGTERM);
    QCOMPARE(run.err().trimmed(),
             QStringLiteral("Резервная копия не записана: работа остановлена сигналом SIGTERM. В папке «%1» ничего не "
                            "оставлено, команду можно повторить.")
                 .arg(out_->path()));
    // The hidden file seen above is gone too.
    QCOMPARE(folderContents(out_->path()), QStringList{});
}

void BackupCommandTest::stoppedOnceDone_saysDoneExitsWithTheSignal_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("backup") << false;
    QTest::newRow("restore") << true;
}

// Held where it reports the work done, by a standard output nobody reads
// yet, the command is stopped when nothing can be undone any more.
void BackupCommandTest::stoppedOnceDone_saysDoneExitsWithTheSignal()
{
    QFETCH(bool, restore);
    reg_->fill(5);
    if (restore) {
        const ProgramRun made = ProgramRun::of(workDir(), args({QStringLiteral("--backup"), backupFile()}));
        QCOMPARE(made.exitCode, 0);
        // A sixth pupil, empty throughout. Without it the register would hold 5 from the start,
        // and the wait below could not tell the restored state from the state before.
        reg_->otherDesk(RegisterSchema::insertStatement(), Params(RegisterSchema::typedColumns().size(), Param::null()));
    }
    FullPipe out;
    QVERIFY(out.isValid());
    const QStringList command = restore ? QStringList{QStringLiteral("--restore"), backupFile(), QStringLiteral("--yes")}
                                        : QStringList{QStringLiteral("--backup"), backupFile()};
    // The command's report has nowhere to go until the test reads the pipe, which keeps the
    // program alive after its work.
    RunningProgram program(workDir(), args(command), [&out] { out.becomeStandardOutput(); });
    // The work is done once the copy has its name, or the register holds the
    // copy's pupils again.
    QTRY_VERIFY_WITH_TIMEOUT(!program.isRunning() ||
                                 (restore ? reg_->surnames().size() == 5 : QFileInfo::exists(backupFile())),
                             30000);
    // Fixes the moment of the signal: after the work and before the exit. Sent earlier, it could
    // still stop the work; later, it would find no program.
    QVERIFY2(ProcessWait::heldOnStandardOutput(program), "the program did not wait on its standard output");

    program.send(SIGTERM);
    // Reading makes room in the pipe, so the held write can go through and the program can go on
    // to its end.
    const QByteArray shown = out.readWhile([&] { return program.isRunning(); });
    QVERIFY(program.waitForEnd());

    // The program must leave by itself with 143 as its exit code, not be struck down by the
    // signal.
    QVERIFY(!program.crashed());
    QCOMPARE(program.exitCode(), 128 + SIGTERM);
    // The message has to begin with these words and end with the ones below, so it says first that
    // the work was done and then that the signal came too late.
    const QString done = restore ? QStringLiteral("Резервная копия «%1» уже возвращена в реестр").arg(backupFile())
                                 : QStringLiteral("Резервная копия уже записана в «%1»").arg(backupFile());
    QVERIFY2(program.err().startsWith(done), qPrintable(program.err()));
    QVERIFY2(program.err().endsWith(QStringLiteral(": сигнал SIGTERM пришёл, когда отменить сделанное было уже нельзя.\n")),
             qPrintable(program.err()));
    QVERIFY2(!shown.isEmpty(), "the work done was not reported");
    QVERIFY(QFileInfo::exists(backupFile()));
}

void BackupCommandTest::restoreStoppedAtQuestion_registerUnchanged()
{
    reg_->fill(5);
    QCOMPARE(ProgramRun::of(workDir(), args({QStringLiteral("--backup"), backupFile()})).exitCode, 0);
    reg_->otherDesk(QStringLiteral("delete from \"BD\" where \"№\" > 2"));
    RunningProgram run(workDir(), args({QStringLiteral("--restore"), backupFile()}));
    // Stopped where it waits for the answer: the question asked, the
    // program idle until its standard input says something.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // A program that has ended stops the wait as well, so that a failure shows at once and
            // not after 30 seconds; the next check rules that case out.
            return !run.isRunning() ||
                   (run.errSoFar().contains(QStringLiteral("Введите «да»")) && ProcessWait::waitsForEvents(run.pid()));
        },
        30000));
    QVERIFY(run.isRunning());
    run.send(SIGINT);
    QVERIFY(run.waitForEnd());
    // 130 for SIGINT, which is 2.
    QCOMPARE(run.exitCode(), 128 + SIGINT);
    QVERIFY2(run.err().contains(QStringLiteral("Резервная копия не возвращена: работа остановлена сигналом SIGINT (Ctrl+C).")),
             qPrintable(run.err()));
    // Still the 2 left by the deletion: without an answer none of the backup's 5 pupils came back.
    QCOMPARE(rowsOf(*reg_->open()).size(), 2);
}

void BackupCommandTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    // Each row gives a wrong set of arguments and the part of the message that names what is wrong
    // with it.
    QTest::newRow("--yes alone") << QStringList{"--yes"} << "--yes подтверждает замену и требует --restore ФАЙЛ";
    QTest::newRow("--recover without --check") << QStringList{"--recover", "x.mdb"} << "--recover ФАЙЛ требует --check";
    QTest::newRow("two at once") << QStringList{"--backup", "a.mdb", "--restore", "b.mdb"}
                                 << "--backup, --restore и --check выполняются по одному";
    QTest::newRow("with --export") << QStringList{"--check", "--export", "x.csv"}
                                   << "не сочетаются с --new-register, --import-access и --export";
    // The equals sign with nothing after it gives the option an empty name.
    QTest::newRow("--backup without a name") << QStringList{"--backup="} << "--backup ФАЙЛ требует имя файла";
    QTest::newRow("--skip-refused without --restore") << QStringList{"--check", "--skip-refused"}
                                                      << "--skip-refused требует --restore ФАЙЛ";
}

void BackupCommandTest::usageErrors()
{
    if (TestRegister::onPostgres())
        QSKIP("the same on every engine");
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    // Run in the empty folder, where relative names such as a.mdb would land; the last check shows
    // that nothing was made there.
    const ProgramRun run = ProgramRun::of(out_->path(), arguments);
    // Wrong usage has a code of its own, apart from the 1 of a command that was understood and
    // refused.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(folderContents(out_->path()), QStringList{});
}

QTEST_GUILESS_MAIN(BackupCommandTest)
#include "tst_backupcommand.moc"

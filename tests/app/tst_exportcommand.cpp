// pupil-register --export FILE [--class CLASS] [--sort COLUMN], run as a
// user runs it, without a display, on the engine of the run: the list in
// each format in the sort page's order, a class without pupils, and the
// refusals.

#include "support/FullPipe.h"
#include "support/ListReading.h"
#include "support/ProcessWait.h"
#include "support/ProgramRun.h"
#include "support/RunningProgram.h"
#include "support/TestRegister.h"
#include "support/TestPlatform.h"
#include "platform/OpenFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>


namespace {

// Фамилия, Имя, Класс.
const QList<QStringList> kPupils = {
    {"Петров", "Иван", "10А"}, {"Абрамов", "Глеб", "7А"}, {"Жуков", "Лев", "7а"},
    {"Ёлкина", "Анна", "2Б"},  {"Егорова", "Вера", "7А"}, {"Абрамов", "Борис", "7А"},
};

// Returns an empty array for a file that cannot be opened as well as for an empty one, so a
// comparison with expected bytes simply fails when the list is missing.
QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The surnames with names ("Абрамов Борис") in the order the file lists
// them.
QStringList listed(const QString &file)
{
    QStringList out;
    if (file.endsWith(QLatin1String(".csv"))) {
        // Rows end with CRLF. Dropping empty parts removes the piece after the last row's end, so
        // six pupils give seven lines: the heading and six rows.
        const QStringList lines = QString::fromUtf8(readAll(file)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // mid(1) skips the heading row. Field 0 of a row is the №, so the surname and the name are
        // fields 1 and 2. Plain section() does no unquoting, which holds for kPupils because none
        // of its values contains a semicolon or a quote.
        for (const QString &line : lines.mid(1))
            out << line.section(u';', 1, 1) + u' ' + line.section(u';', 2, 2);
    } else if (file.endsWith(QLatin1String(".xlsx"))) {
        const auto cells = ListReading::sheetCells(file);
        // Row 1 is the heading, so pupils start at row 2, with the surname in column B and the
        // name in C. Reading ends at the first row that has no B cell.
        for (int row = 2; cells.contains(QStringLiteral("B%1").arg(row)); ++row)
            out << cells.value(QStringLiteral("B%1").arg(row)).value + u' ' + cells.value(QStringLiteral("C%1").arg(row)).value;
    } else {
        const QString text = ListReading::pdfPages(file).join(u'\n');
        for (const QString &line : text.split(u'\n')) {
            const QStringList words = line.simplified().split(u' ');
            // A pupil's line is told from the rest of the page by its leading number: toInt()
            // gives 0 for a word that is no number, so the title or "Стр. 1 из 1" is passed over.
            // The words after the number are the surname and the name.
            if (words.size() > 2 && words[0].toInt() > 0)
                out << words[1] + u' ' + words[2];
        }
    }
    return out;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so a test starts
// with a register of the six pupils in kPupils and an empty output folder. What one test adds,
// such as the 8000 pupils of the signal tests, does not reach the next.
class ExportCommandTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void export_inOrder_data();
    void export_inOrder();
    void export_classWithoutPupils_headerOnly();
    void export_existingFile_refusedUnchanged();
    void export_otherExtension_usageError();
    void export_longName_writtenOrRefusedNamingIt_data();
    void export_longName_writtenOrRefusedNamingIt();
    void export_noRegister_saysWhyLeavesNothing();
    void export_stoppedBySignal_leavesNothing();
    void export_stoppedOnceWritten_saysWrittenExitsWithTheSignal();
    void export_killed_nextExportRemovesWhatWasLeft();

private:
    ProgramRun run(const QStringList &args) const;
    std::unique_ptr<TestRegister> reg_;
    // A folder apart from that of a file register, so a test can demand that it holds exactly the
    // exported list or nothing at all.
    std::unique_ptr<QTemporaryDir> out_;
};

void ExportCommandTest::init()
{
    reg_ = std::make_unique<TestRegister>();
    QVERIFY(reg_->isValid());
    auto e = reg_->open();
    // The pupils go in unsorted. A list that merely kept the order of insertion would match none
    // of the orders export_inOrder expects.
    for (const QStringList &p : kPupils)
        e->execute(QStringLiteral("insert into BD (Фамилия, Имя, Класс) values (?, ?, ?)"),
                   {Param::fromText(p[0]), Param::fromText(p[1]), Param::fromText(p[2])});
    out_ = std::make_unique<QTemporaryDir>();
}

void ExportCommandTest::cleanup()
{
    out_.reset();
    reg_.reset();
}

ProgramRun ExportCommandTest::run(const QStringList &args) const
{
    // A file register is "База.mdb" in the working folder; a server's is
    // named by --database.
    if (TestRegister::onPostgres())
        return ProgramRun::of(out_->path(), args + QStringList{"--database", reg_->connectionString()});
    // For a file register the connection string is the path of the file, and its folder becomes
    // the working folder. Tests that use run() therefore pass the output file by its full path in
    // out_.
    return ProgramRun::of(QFileInfo(reg_->connectionString()).absolutePath(), args);
}

void ExportCommandTest::export_inOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("pupils");
    // Ё counts as Е here: Ёлкина stands between Егорова and Жуков, while by code points Ё would
    // come ahead of А. The two pupils named Абрамов are ordered by name, Борис before Глеб, though
    // Глеб was inserted first.
    const QStringList bySurname = {"Абрамов Борис", "Абрамов Глеб", "Егорова Вера", "Ёлкина Анна", "Жуков Лев",
                                   "Петров Иван"};
    // Жуков is stored with the class "7а" and still belongs to the list of "7А": the letter's case
    // does not matter to --class.
    const QStringList ofClass7 = {"Абрамов Борис", "Абрамов Глеб", "Егорова Вера", "Жуков Лев"};
    for (const char *name : {"список.csv", "список.xlsx", "список.pdf"}) {
        QTest::addRow("%s, every pupil", name) << name << QStringList{} << bySurname;
        QTest::addRow("%s, one class", name) << name << QStringList{"--class", "7А"} << ofClass7;
    }
    // Classes are ordered by their number, 2Б, 7а, 7А, 10А, where plain text order would put 10А
    // first. Жуков of "7а" comes ahead of the "7А" pupils, and those follow by surname.
    QTest::newRow("by class as a school counts") << "список.csv" << QStringList{"--sort", "класс"}
                                                 << QStringList{"Ёлкина Анна", "Жуков Лев", "Абрамов Борис",
                                                                "Абрамов Глеб", "Егорова Вера", "Петров Иван"};
    // The class is asked for in lower case and still finds the pupils stored as "7А". The names
    // then give the order: Борис, Вера, Глеб, Лев.
    QTest::newRow("one class by name") << "список.csv" << QStringList{"--class", "7а", "--sort", "Имя"}
                                       << QStringList{"Абрамов Борис", "Егорова Вера", "Абрамов Глеб", "Жуков Лев"};
}

void ExportCommandTest::export_inOrder()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(QStringList, pupils);
    const QString file = out_->filePath(name);
    const ProgramRun r = run(QStringList{"--export", file} + options);
    // Compared before the exit code, so that a failed export shows its own message in the test's
    // log and not just a number.
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringList{QStringLiteral("Записано учеников: %1 в «%2».").arg(pupils.size()).arg(file)});
    QCOMPARE(listed(file), pupils);
    if (name.endsWith(QLatin1String(".pdf"))) {
        const QString text = ListReading::pdfPages(file).join(u'\n');
        QVERIFY2(text.contains(options.contains("--class") ? QStringLiteral("Список учеников — класс 7А")
                                                           : QStringLiteral("Список учеников")),
                 qPrintable(text));
        // Six pupils at most fit on one page, hence page 1 of 1.
        QVERIFY(text.contains(QStringLiteral("Стр. 1 из 1")));
    }
    // Hidden files are listed too, because the list is first written under a hidden name such as
    // ".список.pdf." with six more characters. One left behind would show up here.
    QCOMPARE(QDir(out_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// A class nobody is in is a valid request and no error: exit code 0, a count of 0 and a file with
// the heading alone.
void ExportCommandTest::export_classWithoutPupils_headerOnly()
{
    const QString file = out_->filePath(QStringLiteral("12Я.csv"));
    const ProgramRun r = run({"--export", file, "--class", "12Я"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringList{QStringLiteral("Записано учеников: 0 в «%1».").arg(file)});
    // Compared byte for byte: the UTF-8 byte order mark first, then the ten column headings
    // separated by semicolons, then one CRLF and nothing more.
    QCOMPARE(readAll(file), QByteArray("\xEF\xBB\xBF№;Фамилия;Имя;Отчество;Дата рождения;Класс;Школа;Город;Адрес;"
                                       "Домашний телефон\r\n"));
}

void ExportCommandTest::export_existingFile_refusedUnchanged()
{
    const QString file = out_->filePath(QStringLiteral("список.pdf"));
    {
        // The inner block closes the file before the program starts, so its text is on disk and no
        // longer sits in the buffer of QFile.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a file of the user's");
    }
    const ProgramRun r = run({"--export", file});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QStringList());
    QVERIFY2(r.err.contains(QStringLiteral("«%1» уже существует").arg(file)), qPrintable(r.err));
    QCOMPARE(readAll(file), QByteArray("a file of the user's"));
    QCOMPARE(QDir(out_->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void ExportCommandTest::export_otherExtension_usageError()
{
    // One letter short of .xlsx, which is accepted, so the extension has to match in full. Exit
    // code 2 marks a wrong command line, as against 1 for an export that was refused or failed.
    const QString file = out_->filePath(QStringLiteral("список.xls"));
    const ProgramRun r = run({"--export", file, "--class", "7А"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral(".csv, .xlsx, .pdf")), qPrintable(r.err));
    QVERIFY(QDir(out_->path()).isEmpty());
}

void ExportCommandTest::export_longName_writtenOrRefusedNamingIt_data()
{
    // The row at the limit also covers the hidden name used while writing. A dot before the name,
    // and a dot with six characters after it, would make 255 bytes into 263, which the file system
    // refuses, and the export must still succeed.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    // 255 bytes is the longest name ext4 and tmpfs take; a Cyrillic letter
    // takes two.
    QTest::newRow("at the file system's limit") << QString(251, u'b') + QStringLiteral(".csv") << true;
    // 126 letters of two bytes and 4 bytes of ".pdf" make 256, one over the limit, though the name
    // is only 130 characters long. A check that counted characters would let it through.
    QTest::newRow("over it") << QString(126, u'я') + QStringLiteral(".pdf") << false;
}

void ExportCommandTest::export_longName_writtenOrRefusedNamingIt()
{
    QFETCH(QString, name);
    QFETCH(bool, written);
    const QString file = out_->filePath(name);
    const ProgramRun r = run({"--export", file});
    if (written) {
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QDir(out_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        return;
    }
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QStringLiteral("Имя файла «%1» слишком длинное: в папке «%2» имя файла занимает "
                                   "не больше 255 байт; список не записан.\n")
                        .arg(name, out_->path()));
    QVERIFY(QDir(out_->path()).isEmpty());
}

void ExportCommandTest::export_noRegister_saysWhyLeavesNothing()
{
    if (TestRegister::onPostgres())
        QSKIP("concerns the register file in the working folder");
    const QString file = out_->filePath(QStringLiteral("список.xlsx"));
    // Started directly and not through run(), which would enter the register's folder. The working
    // folder here has no "База.mdb", and finding it empty afterwards also shows that the program
    // made no new register there.
    const ProgramRun r = ProgramRun::of(out_->path(), {"--export", file});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("Список не записан. Файл «База.mdb» не найден")), qPrintable(r.err));
    QVERIFY(QDir(out_->path()).isEmpty());
}

void ExportCommandTest::export_stoppedBySignal_leavesNothing()
{
    if (TestRegister::onPostgres())
        QSKIP("the signal stops the writing of the file, whatever the register");
    // Enough pupils that the pages take a while to write.
    reg_->fill(8000);
    const QString folder = QFileInfo(reg_->connectionString()).absolutePath();
    RunningProgram program(folder, {"--export", "список.pdf"});
    // The hidden file appearing means that the writing has begun. The wait also ends well if the
    // program is already gone, so that the next line can give the more telling message.
    QVERIFY(program.waitForFile(QStringLiteral("^\\.список\\.pdf\\.")) || !program.isRunning());
    QVERIFY2(program.isRunning(), "the list was written before it could be stopped");
    program.send(SIGTERM);
    QVERIFY(program.waitForEnd());
    // SIGTERM is 15, so the code is 143, the number a shell reports for a program ended by that
    // signal.
    QCOMPARE(program.exitCode(), 128 + SIGTERM);
    QVERIFY2(program.err().contains(QStringLiteral("Список не записан: работа остановлена сигналом SIGTERM")),
             qPrintable(program.err()));
    QCOMPARE(folderContents(folder), QStringList{"База.mdb"});
}

// A stop that comes once the list has its name cannot undo it: the program
// says the list is written, and ends as stopped. Held where it reports the
// list written, by a standard output nobody reads yet.
void ExportCommandTest::export_stoppedOnceWritten_saysWrittenExitsWithTheSignal()
{
    // The name is given without a folder, and the messages compared below repeat it as given.
    QStringList args{"--export", "список.csv"};
    QString folder = QFileInfo(reg_->connectionString()).absolutePath();
    if (TestRegister::onPostgres()) {
        args << "--database" << reg_->connectionString();
        folder = out_->path();
    }
    FullPipe out;
    QVERIFY(out.isValid());
    // The pipe is full already, so the program's first write to standard output blocks until the
    // test starts reading.
    RunningProgram program(folder, args, [&out] { out.becomeStandardOutput(); });
    QVERIFY2(program.waitForFile(QStringLiteral("^список\\.csv$")), "the program ended before the list had its name");
    // Both waits come before the signal: the first shows that the list has its final name, the
    // second that the program stands at its report. A signal sent earlier could still find the
    // export undoable.
    QVERIFY2(ProcessWait::heldOnStandardOutput(program), "the program did not wait on its standard output");

    program.send(SIGTERM);
    // Reading makes room in the pipe and lets the blocked report through. It goes on while the
    // program runs, since a program stuck on its output would never reach its end.
    QByteArray shown = out.readWhile([&] { return program.isRunning(); });
    QVERIFY(program.waitForEnd());

    // The program has to exit by itself with the signal's code, not be ended by the signal.
    QVERIFY(!program.crashed());
    QCOMPARE(program.exitCode(), 128 + SIGTERM);
    QCOMPARE(program.err(), QStringLiteral("Список уже записан в «список.csv»: сигнал SIGTERM пришёл, когда отменить "
                                           "сделанное было уже нельзя.\n"));
    QCOMPARE(QString::fromUtf8(shown), QStringLiteral("Записано учеников: 6 в «список.csv».\n"));
    QCOMPARE(listed(QDir(folder).filePath(QStringLiteral("список.csv"))).size(), kPupils.size());
}

void ExportCommandTest::export_killed_nextExportRemovesWhatWasLeft()
{
    if (TestRegister::onPostgres())
        QSKIP("what a killed export leaves is the list's, whatever the register");
    reg_->fill(8000);
    const QString folder = QFileInfo(reg_->connectionString()).absolutePath();
    {
        RunningProgram program(folder, {"--export", "список.pdf"});
        QVERIFY(program.waitForFile(QStringLiteral("^\\.список\\.pdf\\.")) || !program.isRunning());
        QVERIFY2(program.isRunning(), "the list was written before it could be killed");
        // This signal cannot be caught, so the program has no chance to remove its hidden file.
        // crashed() below confirms that it died that way.
        program.send(TestPlatform::kKill);
        QVERIFY(program.waitForEnd());
        QVERIFY(program.crashed());
    }
    const QStringList left = folderContents(folder).filter(QRegularExpression(QStringLiteral("^\\.список\\.pdf\\.[A-Za-z0-9]{6}$")));
    QCOMPARE(left.size(), 1);
    // A list another program is writing now, which holds it, and a file
    // of another kind: both stay.
    const QStringList others{".класс.csv.Held01", ".заметки.txt.Ab12Cd"};
    // Both names have the shape of a leftover: a dot, a name, a dot and six characters. The first
    // is spared only for its lock, the second because .txt is no format of a list.
    for (const QString &name : others) {
        QFile f(QDir(folder).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("чужое");
    }
    Platform::OpenFile holder = Platform::OpenFile::openExisting(QDir(folder).filePath(others[0]));
    QVERIFY(holder.isOpen());
    QCOMPARE(holder.tryLock(), Platform::OpenFile::Lock::Taken);

    // The next export has another name and another format, yet it must remove what the killed PDF
    // left: the clearing is for the folder and not for one list.
    const ProgramRun next = ProgramRun::of(folder, {"--export", "другой.csv"});
    // The lock must last until the export has ended. Closed earlier, ".класс.csv.Held01" would
    // look abandoned and could be removed.
    holder.close();

    QCOMPARE(next.exitCode, 0);
    // The leftover found above is missing from the expected names on purpose. They are sorted
    // because the folder's contents are compared in order.
    QStringList expected{"База.mdb", "другой.csv"};
    expected << others;
    expected.sort();
    QCOMPARE(folderContents(folder), expected);
}

QTEST_GUILESS_MAIN(ExportCommandTest)
#include "tst_exportcommand.moc"

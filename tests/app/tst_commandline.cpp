// The command line of the program: --help and --version as a desktop
// program has them, and every usage error told in Russian with exit code 2.
// CommandLine::parse is checked on its own; the built program, run as a
// user runs it, for what it prints where and the exit code.

#include "app/CommandLine.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// CommandLine::parse gets the arguments with the program's name at their head, as main receives
// them. The rows below hold only what a user types after it. The name must not count as an
// argument: the rows for arguments left over expect it nowhere in the message.
QStringList withProgram(const QStringList &args)
{
    return QStringList{QStringLiteral("pupil-register")} + args;
}

// Put at the end of a refusal by the code that joins it on, which brings its own full stop and
// space before it. Messages that already state the whole rule, such as the one for --demo N, go
// without it.
const QString kHelpPointer = QStringLiteral("Список параметров: pupil-register --help");

} // namespace

// The parse_ slots call the parser inside the test process and compare exact results. The other
// slots start the built program in an empty temporary folder and look at its output, its exit code
// and what it left there. QTest pairs each slot with the _data slot of the same name and runs it
// once for each row.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void parse_refused_data();
    void parse_refused();
    void parse_valueTakenAsGiven_data();
    void parse_valueTakenAsGiven();
    void parse_export_data();
    void parse_export();
    void help_russianOneLinePerOption();
    void version_nameAndProjectVersion();
    void usageError_exitCode2NothingMade_data();
    void usageError_exitCode2NothingMade();
};

// Each row breaks one rule and gives the complete message expected, so a change of wording in the
// parser has to be made here too.
void CommandLineTest::parse_refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // The form of arg() with two strings fills both places in one pass, so a percent sign in the
    // typed text would not be taken for a place to fill. The help pointer has static storage and
    // needs no capture.
    const auto unknown = [](const QString &typed) {
        return QStringLiteral("Неизвестный параметр «%1». %2").arg(typed, kHelpPointer);
    };
    QTest::newRow("unknown long option") << QStringList{"--foo"} << unknown("--foo");
    // The message names the option alone: the value from the equals sign on is cut off.
    QTest::newRow("unknown option with a value") << QStringList{"--foo=1"} << unknown("--foo");
    QTest::newRow("unknown short option") << QStringList{"-x"} << unknown("-x");
    // Long names count only with two dashes, and the word is reported whole, not split into -d,
    // -e, -m and -o as compacted short options would be.
    QTest::newRow("long option with one dash") << QStringList{"-demo", "5"} << unknown("-demo");
    QTest::newRow("the first unknown of several")
        << QStringList{"--new-register", "--colour", "--size"} << unknown("--colour");
    // --import-access takes the next word whatever it looks like, so --foo is its file and --bar
    // is the first unknown option.
    QTest::newRow("unknown after a value that looks like one")
        << QStringList{"--import-access", "--foo", "--bar"} << unknown("--bar");
    QTest::newRow("no N after --demo") << QStringList{"--new-register", "--demo"}
                                       << QStringLiteral("После «--demo» нужно значение N. ") + kHelpPointer;
    QTest::newRow("no file after --import-access")
        << QStringList{"--import-access"} << QStringLiteral("После «--import-access» нужно значение ФАЙЛ. ") + kHelpPointer;
    QTest::newRow("no URI after --database")
        << QStringList{"--database"} << QStringLiteral("После «--database» нужно значение URI. ") + kHelpPointer;
    QTest::newRow("a value for an option that takes none")
        << QStringList{"--new-register=yes"}
        << QStringLiteral("Параметр «--new-register» не принимает значения. ") + kHelpPointer;
    // This row and the next two share one message: a word, a number below zero and a missing
    // --new-register break the same rule.
    QTest::newRow("N not a number") << QStringList{"--new-register", "--demo", "many"}
                                    << QStringLiteral("--demo N требует --new-register и целое N ≥ 0");
    // Joined by an equals sign, -1 is plainly the value of --demo and no option of its own.
    QTest::newRow("N below zero") << QStringList{"--new-register", "--demo=-1"}
                                  << QStringLiteral("--demo N требует --new-register и целое N ≥ 0");
    QTest::newRow("--demo alone") << QStringList{"--demo", "5"}
                                  << QStringLiteral("--demo N требует --new-register и целое N ≥ 0");
    // Everything left over is listed in the order typed, with spaces between.
    QTest::newRow("arguments left over") << QStringList{"--new-register", "База.mdb", "x"}
                                         << QStringLiteral("Лишние аргументы: База.mdb x. ") + kHelpPointer;
    // After the bare two dashes --help is a plain argument. It is refused as one too many and does
    // not ask for help, which parse_refused checks through helpAsked.
    QTest::newRow("after the end of options") << QStringList{"--", "--help"}
                                              << QStringLiteral("Лишние аргументы: --help. ") + kHelpPointer;
    // The rows put --from-menu both before and after the other option, since the order must not
    // matter.
    const QString menuAlone = QStringLiteral("--from-menu не сочетается с другими параметрами. ") + kHelpPointer;
    QTest::newRow("--from-menu with --new-register") << QStringList{"--from-menu", "--new-register"} << menuAlone;
    QTest::newRow("--from-menu with --database")
        << QStringList{"--database", "postgresql://office@server/school", "--from-menu"} << menuAlone;
    QTest::newRow("--from-menu with --export") << QStringList{"--from-menu", "--export", "a.csv"} << menuAlone;
    const QString exportOnly = QStringLiteral("--class и --sort уточняют список и требуют --export ФАЙЛ");
    QTest::newRow("--class alone") << QStringList{"--class", "7А"} << exportOnly;
    QTest::newRow("--sort alone") << QStringList{"--sort", "Фамилия"} << exportOnly;
    QTest::newRow("--export with --new-register")
        << QStringList{"--new-register", "--export", "a.csv"}
        << QStringLiteral("--export ФАЙЛ не сочетается с --new-register и --import-access");
    QTest::newRow("--export with --import-access")
        << QStringList{"--import-access", "old.mdb", "--export", "a.csv"}
        << QStringLiteral("--export ФАЙЛ не сочетается с --new-register и --import-access");
    QTest::newRow("no file after --export")
        << QStringList{"--export"} << QStringLiteral("После «--export» нужно значение ФАЙЛ. ") + kHelpPointer;
    QTest::newRow("another extension")
        << QStringList{"--export", "список.doc"}
        << QStringLiteral("--export ФАЙЛ: расширение файла «список.doc» должно быть одним из: .csv, .xlsx, .pdf");
    QTest::newRow("no extension") << QStringList{"--export", "список"}
                                  << QStringLiteral("--export ФАЙЛ: расширение файла «список» должно быть одним из: "
                                                    ".csv, .xlsx, .pdf");
    // An empty value after the equals sign is a value given, so this is neither a missing value
    // nor an absent option. --export is there to get past the rule that --class requires it.
    QTest::newRow("an empty class") << QStringList{"--export", "a.csv", "--class="}
                                    << QStringLiteral("--class КЛАСС требует название класса");
    QTest::newRow("a column nothing is sorted by")
        << QStringList{"--export", "a.csv", "--sort", "Домашний телефон"}
        << QStringLiteral("--sort СТОЛБЕЦ: сортировать можно по столбцам №, Фамилия, Имя, Отчество, Класс, Школа, "
                          "Город, Адрес");
}

// A refusal must leave the help and version flags unset as well, or a caller that looked at those
// first could answer as if nothing were wrong.
void CommandLineTest::parse_refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const CommandLine cmd = CommandLine::parse(withProgram(args));
    QVERIFY(!cmd.ok);
    QVERIFY(!cmd.helpAsked);
    QVERIFY(!cmd.versionAsked);
    QCOMPARE(cmd.message, message);
}

// Fields the row's arguments do not set are expected at their defaults: 0 pupils and an empty file
// name.
void CommandLineTest::parse_valueTakenAsGiven_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("demoPupils");
    QTest::addColumn<QString>("importAccess");
    QTest::newRow("--demo=N") << QStringList{"--new-register", "--demo=7"} << 7 << QString();
    // --new-register is consumed here as the name of the file to import.
    QTest::newRow("a file named like an option")
        << QStringList{"--import-access", "--new-register"} << 0 << QStringLiteral("--new-register");
    QTest::newRow("--import-access=FILE")
        << QStringList{"--import-access=старый реестр.mdb"} << 0 << QStringLiteral("старый реестр.mdb");
}

void CommandLineTest::parse_valueTakenAsGiven()
{
    QFETCH(QStringList, args);
    QFETCH(int, demoPupils);
    QFETCH(QString, importAccess);
    const CommandLine cmd = CommandLine::parse(withProgram(args));
    // When the parser refuses a row that should pass, its own message is shown as the reason.
    QVERIFY2(cmd.ok, qPrintable(cmd.message));
    QCOMPARE(cmd.demoPupils, demoPupils);
    QCOMPARE(cmd.importAccess, importAccess);
}

// An empty class or sort column stands for an option that was not given.
void CommandLineTest::parse_export_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("sortColumn");
    // The extension is matched in any letter case, while the file name is kept as typed.
    QTest::newRow("a file alone") << QStringList{"--export", "Список учеников.PDF"} << "Список учеников.PDF" << ""
                                  << "";
    // The class keeps its small letter: the parser does not bring it to one form.
    QTest::newRow("a class as typed") << QStringList{"--export=7а.xlsx", "--class", "7а"} << "7а.xlsx" << "7а" << "";
    // Unlike the class, the column comes back in the register's own spelling: КЛАСС is typed,
    // Класс is stored.
    QTest::newRow("a column in any letter case")
        << QStringList{"--export", "a.csv", "--sort", "КЛАСС"} << "a.csv" << "" << "Класс";
    // --database may go with --export, which --new-register and --import-access may not.
    QTest::newRow("on a server") << QStringList{"--database", "postgresql://office@server/school", "--export", "a.csv",
                                                "--sort", "№"}
                                 << "a.csv" << "" << "№";
}

void CommandLineTest::parse_export()
{
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(QString, className);
    QFETCH(QString, sortColumn);
    const CommandLine cmd = CommandLine::parse(withProgram(args));
    QVERIFY2(cmd.ok, qPrintable(cmd.message));
    QCOMPARE(cmd.exportFile, file);
    QCOMPARE(cmd.exportClass, className);
    QCOMPARE(cmd.exportSort, sortColumn);
}

void CommandLineTest::help_russianOneLinePerOption()
{
    QTemporaryDir dir;
    for (const QString &asked : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const ProgramRun r = ProgramRun::of(dir.path(), {asked});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        // value(0) gives an empty string when nothing was printed, so the comparison fails instead
        // of reading past the end of the list.
        QCOMPARE(r.out.value(0), QStringLiteral("Использование: pupil-register [параметры]"));
        QVERIFY2(r.out.contains(QStringLiteral("Параметры:")), qPrintable(r.outText()));
        // Every option on a line of its own, with its help after it.
        const QStringList options{"-h, --help",    "-v, --version",        "--new-register",
                                  "--demo N",      "--import-access ФАЙЛ", "--database URI",
                                  "--export ФАЙЛ", "--class КЛАСС",        "--sort СТОЛБЕЦ",
                                  "--from-menu"};
        for (const QString &option : options) {
            // indexOf with an expression matches whole lines. For --demo N the line must be two
            // spaces, the option, at least two more spaces and then some text. The option is
            // escaped so that its characters are taken literally.
            const QRegularExpression line(QStringLiteral("  %1  +\\S.*").arg(QRegularExpression::escape(option)));
            QVERIFY2(r.out.indexOf(line) >= 0, qPrintable(option + u'\n' + r.outText()));
        }
        for (const QString &line : r.out) {
            // The size counts UTF-16 units, so a Cyrillic letter is one and not the two bytes it
            // takes in UTF-8.
            QVERIFY2(line.size() <= 80, qPrintable(line));
            // Qt's own headings and the options QCommandLineParser would add.
            for (const char *english : {"Usage", "Options", "Displays", "help-all", "Arguments"})
                QVERIFY2(!line.contains(QLatin1String(english)), qPrintable(line));
        }
        QVERIFY2(QDir(dir.path()).isEmpty(), "help makes no file");
    }
}

void CommandLineTest::version_nameAndProjectVersion()
{
    QTemporaryDir dir;
    for (const QString &asked : {QStringLiteral("--version"), QStringLiteral("-v")}) {
        const ProgramRun r = ProgramRun::of(dir.path(), {asked});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        // PUPIL_VERSION has to be a string literal, as it is joined to the name when compiled.
        // Comparing the whole list also rules out a second line.
        QCOMPARE(r.out, QStringList{QStringLiteral("pupil-register " PUPIL_VERSION)});
    }
}

// Some rows give only a fragment of the message, enough to tell which rule refused. The exact
// wording of such messages is compared in parse_refused.
void CommandLineTest::usageError_exitCode2NothingMade_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("unknown option") << QStringList{"--foo"} << QStringLiteral("Неизвестный параметр «--foo». ") + kHelpPointer;
    // A usage error wins over --help: exit code 2 and no help text, although --help comes first.
    QTest::newRow("unknown option beside help") << QStringList{"--help", "--foo"} << QStringLiteral("«--foo»");
    QTest::newRow("missing value") << QStringList{"--new-register", "--demo"} << QStringLiteral("«--demo»");
    QTest::newRow("bad N") << QStringList{"--new-register", "--demo", "x"} << QStringLiteral("--demo N");
    QTest::newRow("extra argument") << QStringList{"--new-register", "x"}
                                    << QStringLiteral("Лишние аргументы: x. ") + kHelpPointer;
    QTest::newRow("value for a flag") << QStringList{"--version=2"} << QStringLiteral("«--version»");
}

void CommandLineTest::usageError_exitCode2NothingMade()
{
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const ProgramRun r = ProgramRun::of(dir.path(), args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QStringList());
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    // Ending in a newline and holding just one means exactly one line, so no help text or second
    // message follows the error.
    QVERIFY2(r.err.endsWith(u'\n') && r.err.count(u'\n') == 1, qPrintable(r.err));
    QVERIFY2(QDir(dir.path()).isEmpty(), "a refused command line makes no file");
}

// Runs the slots under QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"

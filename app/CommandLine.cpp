/*
 * Turns the argument list into a CommandLine, or into the text that explains why there is nothing
 * to run. QCommandLineParser splits the arguments, and the checks after it test values and
 * combinations one at a time, so the first refusal found is the one reported. The same list of
 * options feeds the parser, the help and the error messages, which keeps the three in step. Help
 * and version also come back with ok false, told apart from a refusal by helpAsked and
 * versionAsked.
 */
#include "app/CommandLine.h"
#include "app/BackupOptions.h"

#include "data/engines/choice/Engines.h"
#include "data/schema/RegisterSchema.h"
#include "lists/ListFile.h"

#include <QCommandLineParser>
#include <algorithm>

namespace {
const QString kProgram = QStringLiteral("pupil-register");

QString helpPointer()
{
    return QStringLiteral("Список параметров: %1 --help").arg(kProgram);
}

// An option as a user types it: "-h, --help", "--demo N".
QString signature(const QCommandLineOption &option)
{
    QStringList names;
    // A one-letter name gets one dash and a longer one two, so the names "h" and "help" become
    // "-h, --help".
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString s = names.join(QStringLiteral(", "));
    // An empty valueName marks an option that takes no value; parseError relies on the same test.
    if (!option.valueName().isEmpty())
        s += u' ' + option.valueName();
    return s;
}

// The help, in Russian throughout: QCommandLineParser's own headings would
// be English, since no translation can be loaded before the application
// object exists.
QString helpText(const QList<QCommandLineOption> &options)
{
    // A first pass finds the longest signature, so that the descriptions line up in one column. If
    // the longest is "--import-access ФАЙЛ" with 20 characters, "-h, --help" with 10 is padded by
    // ten spaces.
    qsizetype width = 0;
    for (const QCommandLineOption &o : options)
        width = std::max(width, signature(o).size());
    QString text = QStringLiteral("Использование: %1 [параметры]\n"
                                  "Реестр учеников школы. Без параметров открывает окно с реестром «%2»\n"
                                  "из рабочей папки.\n\n"
                                  "Параметры:\n")
                       .arg(kProgram, RegisterSchema::kRegisterFile);
    for (const QCommandLineOption &o : options)
        text += QStringLiteral("  %1  %2\n").arg(signature(o).leftJustified(width), o.description());
    text += QStringLiteral("\nURI — адрес вида postgresql://пользователь@сервер/база. Пароль в нём не\n"
                           "принимается: его берут из ~/.pgpass или PGPASSWORD, иначе спрашивают.\n"
                           "Подробнее: man %1")
                .arg(kProgram);
    return text;
}

// Why QCommandLineParser refused the arguments, said in Russian and naming
// the argument at fault: the first unknown option, a value missing at the
// end, or a value given to an option that takes none.
QString parseError(const QCommandLineParser &p, const QStringList &arguments,
                   const QList<QCommandLineOption> &options)
{
    // The parser says which names it did not know but not where they stood, so the arguments are
    // walked again to quote the one at fault as it was typed.
    const QStringList unknown = p.unknownOptionNames();
    auto optionNamed = [&](const QString &name) -> const QCommandLineOption * {
        for (const QCommandLineOption &o : options)
            if (o.names().contains(name))
                return &o;
        return nullptr;
    };
    // The first argument is the program's own name and is skipped, as the parser skips it.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // After a bare "--" the parser takes the rest as positional arguments, so no option can be
        // at fault there.
        if (arg == QStringLiteral("--"))
            break;
        if (arg.startsWith(QStringLiteral("--"))) {
            const qsizetype eq = arg.indexOf(u'=');
            // The name is cut off before "=": for "--demo=5" typed is "--demo" and name is "demo".
            // Without "=", eq is -1 and the whole argument is the name.
            const QString typed = eq < 0 ? arg : arg.left(eq);
            const QString name = typed.mid(2);
            if (unknown.contains(name))
                return QStringLiteral("Неизвестный параметр «%1». %2").arg(typed, helpPointer());
            const QCommandLineOption *o = optionNamed(name);
            if (!o)
                continue;
            // Catches "--help=1": help has no valueName, yet a "=" was found.
            if (o->valueName().isEmpty() && eq >= 0)
                return QStringLiteral("Параметр «%1» не принимает значения. %2").arg(typed, helpPointer());
            // A value may also be the next argument, so it is missing only when the option stands
            // last. With "pupil-register --export" i is 1 and the size is 2, which makes i + 1
            // equal to the size.
            if (!o->valueName().isEmpty() && eq < 0 && i + 1 == arguments.size())
                return QStringLiteral("После «%1» нужно значение %2. %3").arg(typed, o->valueName(), helpPointer());
            if (!o->valueName().isEmpty() && eq < 0)
                ++i; // the next argument is the value, whatever it looks like
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            // The parser reads letters after one dash as separate short options, "-xh" as x and h,
            // so each letter is looked up alone while the message quotes the whole argument.
            for (const QChar c : arg.mid(1))
                if (unknown.contains(QString(c)))
                    return QStringLiteral("Неизвестный параметр «%1». %2").arg(arg, helpPointer());
        }
    }
    // Reached when the walk finds none of these causes; the parser's own text is then better than
    // no reason.
    return p.errorText() + u' ' + helpPointer();
}

// --export FILE with its --class and --sort; false, with the message, when
// they are refused.
bool parseExport(const QCommandLineParser &p, const QCommandLineOption &file, const QCommandLineOption &className,
                 const QCommandLineOption &sort, CommandLine &cmd)
{
    // Returns false so that a check can refuse and leave the function in one statement.
    auto refuse = [&cmd](const QString &message) {
        cmd.ok = false;
        cmd.message = message;
        return false;
    };
    if (!p.isSet(file)) {
        // Without --export these two would have no effect, so they are refused rather than
        // ignored.
        if (p.isSet(className) || p.isSet(sort))
            return refuse(QStringLiteral("--class и --sort уточняют список и требуют --export ФАЙЛ"));
        return true;
    }
    cmd.exportFile = p.value(file);
    // cmd.newRegister must already be filled in by the caller, while --import-access is asked of
    // the parser by name.
    if (cmd.newRegister || p.isSet(QStringLiteral("import-access")))
        return refuse(QStringLiteral("--export ФАЙЛ не сочетается с --new-register и --import-access"));
    if (cmd.exportFile.isEmpty())
        return refuse(QStringLiteral("--export ФАЙЛ требует имя файла"));
    // exportCommand dereferences the result of formatOf without testing it, so a file name with no
    // known format must be stopped here.
    if (!ListFile::formatOf(cmd.exportFile))
        return refuse(QStringLiteral("--export ФАЙЛ: расширение файла «%1» должно быть одним из: %2")
                          .arg(cmd.exportFile, ListFile::extensions()));
    if (p.isSet(className)) {
        cmd.exportClass = p.value(className);
        // An empty exportClass is also what cmd holds when --class is not given, so "--class=" has
        // to be refused here or it could not be told from a list of the whole register.
        if (cmd.exportClass.isEmpty())
            return refuse(QStringLiteral("--class КЛАСС требует название класса"));
    }
    if (p.isSet(sort)) {
        const QString asked = p.value(sort);
        QStringList names;
        // One pass both gathers the names for the refusal and looks for the one asked for. Case is
        // ignored in the comparison, but exportSort takes the spelling of the schema, not the
        // user's.
        for (const RegisterSchema::Column *c : RegisterSchema::sortedColumns()) {
            names << c->name;
            if (asked.compare(c->name, Qt::CaseInsensitive) == 0)
                cmd.exportSort = c->name;
        }
        // Still empty means that no sortable column matched, an empty --sort value included.
        if (cmd.exportSort.isEmpty())
            return refuse(QStringLiteral("--sort СТОЛБЕЦ: сортировать можно по столбцам %1").arg(names.join(u", ")));
    }
    return true;
}

} // namespace

// Returns at the first refusal with ok false and message set, leaving later fields at their
// defaults, so a caller must look at ok before using the rest. The order of the steps matters:
// parseExport reads newRegister, and the --from-menu check reads fields that belong to the backup
// options.
CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine cmd;
    QCommandLineParser p;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку и выйти."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Показать название и версию программы и выйти."));
    const QCommandLineOption newRegister(QStringLiteral("new-register"),
                                         QStringLiteral("Создать пустой реестр в рабочей папке и выйти."));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("С --new-register: добавить N вымышленных учеников."),
                                  QStringLiteral("N"));
    const QCommandLineOption importAccess(QStringLiteral("import-access"),
                                          QStringLiteral("Перенести учеников из Access в новый реестр и выйти."),
                                          QStringLiteral("ФАЙЛ"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Реестр на сервере PostgreSQL по адресу URI."),
                                      QStringLiteral("URI"));
    const QCommandLineOption exportList(QStringLiteral("export"),
                                        QStringLiteral("Записать учеников в ФАЙЛ .csv, .xlsx или .pdf и выйти."),
                                        QStringLiteral("ФАЙЛ"));
    const QCommandLineOption exportClass(QStringLiteral("class"),
                                         QStringLiteral("С --export: только ученики класса КЛАСС."),
                                         QStringLiteral("КЛАСС"));
    const QCommandLineOption exportSort(QStringLiteral("sort"),
                                        QStringLiteral("С --export: сначала по столбцу, затем по ФИО."),
                                        QStringLiteral("СТОЛБЕЦ"));
    const QCommandLineOption fromMenu(QStringLiteral("from-menu"),
                                      QStringLiteral("Как из меню: запомненный реестр, в первый раз — выбор."));
    // The help lists the options in this order, with those of BackupOptions after them.
    QList<QCommandLineOption> options{help,     version,    newRegister, demo,        importAccess,
                                      database, exportList, exportClass, exportSort, fromMenu};
    options += BackupOptions::options();
    p.addOptions(options);
    // parse() only reports failure, whereas process() would print Qt's own message and end the
    // program.
    if (!p.parse(arguments)) {
        cmd.ok = false;
        cmd.message = parseError(p, arguments, options);
        return cmd;
    }
    // Help is answered before values and combinations are checked, so "--help --demo x" still
    // shows it. An unknown option beside it is refused above.
    if (p.isSet(help)) {
        cmd.ok = false;
        cmd.helpAsked = true;
        cmd.message = helpText(options);
        return cmd;
    }
    if (p.isSet(version)) {
        cmd.ok = false;
        cmd.versionAsked = true;
        cmd.message = QStringLiteral("%1 %2").arg(kProgram, QStringLiteral(PUPIL_VERSION));
        return cmd;
    }
    if (!p.positionalArguments().isEmpty()) {
        cmd.ok = false;
        cmd.message = QStringLiteral("Лишние аргументы: %1. %2").arg(p.positionalArguments().join(u' '), helpPointer());
        return cmd;
    }
    cmd.newRegister = p.isSet(newRegister);
    cmd.importAccess = p.value(importAccess);
    // isSet is tested as well as the value, because "--import-access=" gives an empty name that
    // would otherwise look like the option not being given.
    if (p.isSet(importAccess) && (cmd.newRegister || cmd.importAccess.isEmpty())) {
        cmd.ok = false;
        cmd.message = QStringLiteral("--import-access FILE требует имя файла и не сочетается с --new-register");
        return cmd;
    }
    cmd.database = p.value(database);
    // The commands take an empty database to mean the file in the working directory. Testing isSet
    // sends "--database=" through the address check instead of letting it pass for no option at
    // all.
    if (p.isSet(database)) {
        if (!Engines::namesServer(cmd.database)) {
            cmd.ok = false;
            cmd.message = QStringLiteral("--database URI: ожидается адрес вида postgresql://пользователь@сервер/база");
            return cmd;
        }
        // Whatever stands on a command line, every user of the machine can
        // read (ps, /proc); a password must come another way.
        if (Engines::hasPassword(cmd.database)) {
            cmd.ok = false;
            // The message leaves the address out, so the password is not repeated on the terminal.
            cmd.message = QStringLiteral("--database URI: пароль в адресе не принимается, его видят другие "
                                         "пользователи компьютера. Укажите его в ~/.pgpass или PGPASSWORD, или "
                                         "введите по запросу программы");
            return cmd;
        }
    }
    // When parseExport refuses, BackupOptions::parse is not called and cannot replace its message.
    if (!parseExport(p, exportList, exportClass, exportSort, cmd) || !BackupOptions::parse(p, cmd))
        return cmd;
    cmd.fromMenu = p.isSet(fromMenu);
    // Stands after BackupOptions::parse, since backupFile, restoreFile and check still have their
    // defaults before it.
    if (cmd.fromMenu && (cmd.newRegister || p.isSet(importAccess) || p.isSet(database) || p.isSet(exportList) ||
                         p.isSet(demo) || !cmd.backupFile.isEmpty() || !cmd.restoreFile.isEmpty() || cmd.check)) {
        cmd.ok = false;
        cmd.message = QStringLiteral("--from-menu не сочетается с другими параметрами. %1").arg(helpPointer());
        return cmd;
    }
    if (p.isSet(demo)) {
        bool ok = false;
        // toInt clears ok for text that is not a whole number and for one too large for an int.
        // "--demo 0" is accepted and leaves demoPupils at its default.
        cmd.demoPupils = p.value(demo).toInt(&ok);
        if (!ok || cmd.demoPupils < 0 || !cmd.newRegister) {
            cmd.ok = false;
            cmd.message = QStringLiteral("--demo N требует --new-register и целое N ≥ 0");
        }
    }
    return cmd;
}

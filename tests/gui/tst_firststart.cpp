// The start from the desktop menu, in a home folder of its own: the
// register's folder in the user's documents, the first-start dialog when it
// holds no register, each of its four ways to a register, and the choice
// remembered for the next start.

#include "app/Application.h"
#include "app/FirstStart.h"
#include "app/Unit1.h"
#include "data/view/Connection.h"
#include "data/schema/FileKind.h"
#include "data/view/RecordView.h"
#include "support/BoxRecorder.h"
#include "support/FirstStartAnswers.h"
#include "support/JetFixture.h"
#include "support/TestRegister.h"
#include "support/WindowOnceShown.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const QString kCreate = QStringLiteral("Создать новый реестр");
const QString kOpen = QStringLiteral("Открыть папку с реестром…");
const QString kImport = QStringLiteral("Перенести реестр из Access…");
const QString kConnect = QStringLiteral("Подключиться к серверу…");

QString home()
{
    return qEnvironmentVariable("HOME");
}

QString inHome(const QString &path)
{
    return home() + u'/' + path;
}

QString settingsFile()
{
    return inHome(QStringLiteral(".config/pupil-register/pupil-register.conf"));
}

QString remembered(const QString &key)
{
    return QSettings(settingsFile(), QSettings::IniFormat).value(key).toString();
}

// What the start showed: whether the window came up, and on what.
struct Start {
    int exitCode = -1;
    bool window = false;
    bool registerOpen = false;
    QString folder; // the working folder while the window was up
    QString connection;
    int pupils = -1;
};

// Starts as the desktop entry does; once the window is up it is looked at
// and closed.
Start startFromMenu()
{
    Start s;
    const WindowOnceShown look([&s](TForm1 &form) {
        s.window = true;
        s.registerOpen = form.ADOQuery1->isActive();
        s.folder = QDir::currentPath();
        s.connection = form.ADOConnection1->connectionString();
        s.pupils = int(form.ADOQuery1->rowCount());
        form.close();
    });
    s.exitCode = FirstStart::run([](const QString &database) { return std::make_unique<TForm1>(nullptr, database); });
    return s;
}

void makeRegisterIn(const QString &folder, int pupils)
{
    QVERIFY(QDir().mkpath(folder));
    SqliteEngine::createRegister(folder + QStringLiteral("/База.mdb"));
    SqliteEngine engine(folder + QStringLiteral("/База.mdb"));
    PupilGenerator::fill(engine, pupils);
}

} // namespace

class FirstStartTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { JetFixture::requireFixtures(); }
    void init();
    void cleanup() { QDir::setCurrent(previous_); }
    void noRegister_offersFourWays_closedLeavesNothing();
    void create_opensNewRegisterThenNoDialog_data();
    void create_opensNewRegisterThenNoDialog();
    void rememberedFolderGone_dialogNamesIt();
    void keys_onTheDialogAsShown_data();
    void keys_onTheDialogAsShown();
    void openFolder_data();
    void openFolder();
    void importAccess_data();
    void importAccess();
    void connect_data();
    void connect();

private:
    QString previous_ = QDir::currentPath();
};

void FirstStartTest::init()
{
    // Every case starts in an empty home, as a new user does.
    QDir h(home());
    for (const QString &name : h.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QVERIFY(QFileInfo(h.filePath(name)).isDir() ? QDir(h.filePath(name)).removeRecursively()
                                                    : h.remove(name));
    QDir::setCurrent(home());
}

void FirstStartTest::noRegister_offersFourWays_closedLeavesNothing()
{
    BoxRecorder boxes;
    FirstStartAnswers answers;
    const Start s = startFromMenu();
    QCOMPARE(s.exitCode, 0);
    QVERIFY(!s.window);
    QCOMPARE(answers.dialogs().size(), 1);
    const FirstStartAnswers::Dialog &d = answers.dialogs().first();
    QCOMPARE(d.caption, MessageBoxes::applicationTitle());
    QVERIFY2(d.text.startsWith(QStringLiteral("В папке «%1» нет реестра учеников.")
                                   .arg(inHome(QStringLiteral("Documents/Реестр учеников")))),
             qPrintable(d.text));
    QCOMPARE(d.buttons, (QStringList{kCreate, kOpen, kImport, kConnect}));
    QCOMPARE(d.defaultButton, kCreate);
    QVERIFY(boxes.boxes().isEmpty());
    QVERIFY(!QFileInfo::exists(inHome(QStringLiteral("Documents"))));
    QVERIFY(!QFileInfo::exists(settingsFile()));
}

void FirstStartTest::create_opensNewRegisterThenNoDialog_data()
{
    QTest::addColumn<QString>("userDirs"); // the line of user-dirs.dirs; empty: no such file
    QTest::addColumn<QString>("folder");
    QTest::newRow("Documents") << QString() << QStringLiteral("Documents/Реестр учеников");
    QTest::newRow("documents named by user-dirs.dirs")
        << QStringLiteral("XDG_DOCUMENTS_DIR=\"$HOME/Документы\"") << QStringLiteral("Документы/Реестр учеников");
}

void FirstStartTest::create_opensNewRegisterThenNoDialog()
{
    QFETCH(QString, userDirs);
    QFETCH(QString, folder);
    if (!userDirs.isEmpty()) {
        QVERIFY(QDir().mkpath(inHome(QStringLiteral(".config"))));
        QFile f(inHome(QStringLiteral(".config/user-dirs.dirs")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(userDirs.toUtf8() + '\n');
    }
    BoxRecorder boxes;
    FirstStartAnswers answers;
    answers.chooseNext(kCreate);
    Start s = startFromMenu();
    QCOMPARE(s.exitCode, 0);
    QVERIFY(s.window);
    QVERIFY(s.registerOpen);
    QCOMPARE(s.pupils, 0);
    QCOMPARE(s.folder, inHome(folder));
    QVERIFY(!FileKind::looksLikeAccess(inHome(folder + QStringLiteral("/База.mdb"))));
    QVERIFY(QFileInfo(inHome(folder + QStringLiteral("/База.mdb"))).isFile());
    QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.texts().join(u'\n')));
    QCOMPARE(remembered(QStringLiteral("register/folder")), inHome(folder));

    // The next start from the menu opens it without asking, from wherever.
    makeRegisterIn(inHome(QStringLiteral("elsewhere")), 2);
    QDir::setCurrent(inHome(QStringLiteral("elsewhere")));
    SqliteEngine(inHome(folder + QStringLiteral("/База.mdb"))).execute(
        QStringLiteral("insert into BD (Фамилия) values ('Иванов')"), {});
    s = startFromMenu();
    QCOMPARE(answers.dialogs().size(), 1);
    QVERIFY(s.window);
    QCOMPARE(s.folder, inHome(folder));
    QCOMPARE(s.pupils, 1);
}

void FirstStartTest::rememberedFolderGone_dialogNamesIt()
{
    makeRegisterIn(inHome(QStringLiteral("Флешка/Реестр")), 1);
    BoxRecorder boxes;
    FirstStartAnswers answers;
    answers.chooseNext(kOpen);
    answers.pickNext(inHome(QStringLiteral("Флешка/Реестр")));
    QVERIFY(startFromMenu().window);
    QVERIFY(QDir(inHome(QStringLiteral("Флешка"))).removeRecursively());

    // The folder chosen is gone: asked again about it, and «Создать новый
    // реестр» makes it anew.
    answers.chooseNext(kCreate);
    const Start s = startFromMenu();
    QCOMPARE(answers.dialogs().size(), 2);
    QVERIFY2(answers.dialogs().at(1).text.contains(QStringLiteral("«%1»").arg(inHome(QStringLiteral("Флешка/Реестр")))),
             qPrintable(answers.dialogs().at(1).text));
    QVERIFY(s.window);
    QCOMPARE(s.folder, inHome(QStringLiteral("Флешка/Реестр")));
    QCOMPARE(s.pupils, 0);
    QVERIFY(boxes.boxes().isEmpty());
}

void FirstStartTest::keys_onTheDialogAsShown_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("created");
    QTest::newRow("Enter: the default, a new register") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape: no register, no window") << int(Qt::Key_Escape) << false;
}

void FirstStartTest::keys_onTheDialogAsShown()
{
    QFETCH(int, key);
    QFETCH(bool, created);
    BoxRecorder boxes;
    QString shown;
    QTimer press;
    press.setInterval(10);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            press.stop();
            for (QAbstractButton *b : box->buttons())
                if (b->isVisible())
                    shown += b->text() + u';';
            QTest::keyClick(box, Qt::Key(key));
        }
    });
    press.start();
    const Start s = startFromMenu();
    QCOMPARE(shown, kCreate + u';' + kOpen + u';' + kImport + u';' + kConnect + u';');
    QCOMPARE(s.exitCode, 0);
    QCOMPARE(s.window, created);
    QCOMPARE(QFileInfo::exists(inHome(QStringLiteral("Documents/Реестр учеников/База.mdb"))), created);
    QCOMPARE(QFileInfo::exists(settingsFile()), created);
}

void FirstStartTest::openFolder_data()
{
    QTest::addColumn<QString>("chosen");  // in the home folder; empty: the dialog cancelled
    QTest::addColumn<int>("pupils");      // in the folder chosen; -1: no register there
    QTest::addColumn<QString>("askedFor"); // the folder the second dialog names; empty: none
    QTest::newRow("a folder with a register") << QStringLiteral("Школа/Реестр") << 3 << QString();
    QTest::newRow("a folder without one") << QStringLiteral("Пустая") << -1 << QStringLiteral("Пустая");
    QTest::newRow("cancelled") << QString() << -1 << QStringLiteral("Documents/Реестр учеников");
}

void FirstStartTest::openFolder()
{
    QFETCH(QString, chosen);
    QFETCH(int, pupils);
    QFETCH(QString, askedFor);
    if (pupils >= 0)
        makeRegisterIn(inHome(chosen), pupils);
    else if (!chosen.isEmpty())
        QVERIFY(QDir().mkpath(inHome(chosen)));
    BoxRecorder boxes;
    FirstStartAnswers answers;
    answers.chooseNext(kOpen);
    if (!chosen.isEmpty())
        answers.pickNext(inHome(chosen));
    const Start s = startFromMenu();
    QCOMPARE(s.exitCode, 0);
    QCOMPARE(answers.fileDialogs(), QStringList{QStringLiteral("Папка с реестром учеников | ") + home()});
    QVERIFY(boxes.boxes().isEmpty());
    if (askedFor.isEmpty()) {
        QCOMPARE(answers.dialogs().size(), 1);
        QVERIFY(s.window);
        QCOMPARE(s.folder, inHome(chosen));
        QCOMPARE(s.pupils, pupils);
        QCOMPARE(remembered(QStringLiteral("register/folder")), inHome(chosen));
        return;
    }
    // The dialog comes back, about the folder that holds no register, and
    // the close box ends the start there.
    QVERIFY(!s.window);
    QCOMPARE(answers.dialogs().size(), 2);
    QVERIFY2(answers.dialogs().at(1).text.contains(QStringLiteral("«%1»").arg(inHome(askedFor))),
             qPrintable(answers.dialogs().at(1).text));
    QVERIFY(!QFileInfo::exists(settingsFile()));
}

void FirstStartTest::importAccess_data()
{
    QTest::addColumn<QString>("fixture"); // empty: a file that is no Access database
    QTest::addColumn<bool>("damaged");    // the table's definition overwritten
    QTest::addColumn<int>("pupils");      // -1: not carried over
    QTest::addColumn<QString>("details"); // behind the failure's box
    QTest::newRow("an Access register") << QStringLiteral("register-jet4-text.mdb") << false << 12 << QString();
    QTest::newRow("a file that is not one") << QString() << false << -1 << QString();
    QTest::newRow("a damaged one, libmdb's own words behind the box")
        << QStringLiteral("register-jet4-text.mdb") << true << -1 << QStringLiteral("is beyond EOF");
}

void FirstStartTest::importAccess()
{
    QFETCH(QString, fixture);
    QFETCH(bool, damaged);
    QFETCH(int, pupils);
    QFETCH(QString, details);
    QVERIFY(QDir().mkpath(inHome(QStringLiteral("Старое"))));
    const QString access = inHome(QStringLiteral("Старое/школа.mdb"));
    if (fixture.isEmpty()) {
        QFile f(access);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("не база данных");
    } else {
        QVERIFY(JetFixture::copyTo(fixture, access));
    }
    if (damaged) {
        QFile f(access);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(24 * 4096 + 100));
        f.write(QByteArray(1000, '\x5a'));
    }
    const QByteArray before = JetFixture::hashOf(access);
    BoxRecorder boxes;
    FirstStartAnswers answers;
    answers.chooseNext(kImport);
    answers.pickNext(access);
    const Start s = startFromMenu();
    QCOMPARE(s.exitCode, 0);
    QCOMPARE(JetFixture::hashOf(access), before);
    const QString folder = inHome(QStringLiteral("Documents/Реестр учеников"));
    if (pupils >= 0) {
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.texts().join(u'\n')));
        QVERIFY(s.window);
        QCOMPARE(s.folder, folder);
        QCOMPARE(s.pupils, pupils);
        QCOMPARE(remembered(QStringLiteral("register/folder")), folder);
        return;
    }
    // Told, and asked again; no register is left behind.
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY2(boxes.texts().first().startsWith(QStringLiteral("Ученики не перенесены из «%1».").arg(access)),
             qPrintable(boxes.texts().first()));
    QVERIFY2(boxes.boxes().first().details.contains(details), qPrintable(boxes.boxes().first().details));
    QCOMPARE(answers.dialogs().size(), 2);
    QVERIFY(!s.window);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/База.mdb")));
    QVERIFY(!QFileInfo::exists(settingsFile()));
}

void FirstStartTest::connect_data()
{
    QTest::addColumn<QString>("typed"); // "server": the test register's address
    QTest::addColumn<bool>("withTable");
    QTest::addColumn<QString>("refusal"); // the box's text begins so; empty: none
    QTest::newRow("the register on the server") << QStringLiteral("server") << true << QString();
    QTest::newRow("a database without the register") << QStringLiteral("server") << false << QString();
    QTest::newRow("not an address") << QStringLiteral("сервер школы") << true
                                    << QStringLiteral("«сервер школы» — не адрес реестра на сервере");
    QTest::newRow("a password in it") << QStringLiteral("postgresql://office:secret@server/school") << true
                                      << QStringLiteral("Пароль в адресе не принимается");
}

void FirstStartTest::connect()
{
    if (!TestRegister::onPostgres())
        QSKIP("the server's register: on the PostgreSQL run");
    QFETCH(QString, typed);
    QFETCH(bool, withTable);
    QFETCH(QString, refusal);
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(4);
    if (!withTable)
        reg.otherDesk(QStringLiteral("drop table \"BD\""));
    const QString address = typed == QLatin1String("server") ? reg.connectionString() : typed;
    BoxRecorder boxes;
    FirstStartAnswers answers;
    answers.chooseNext(kConnect);
    answers.typeNext(address);
    Start s = startFromMenu();
    QCOMPARE(s.exitCode, 0);
    QCOMPARE(answers.addressLabels().size(), 1);
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY2(boxes.texts().first().startsWith(refusal), qPrintable(boxes.texts().first()));
        QCOMPARE(answers.dialogs().size(), 2);
        QVERIFY(!s.window);
        QVERIFY(!QFileInfo::exists(settingsFile()));
        return;
    }
    QVERIFY(s.window);
    QCOMPARE(s.connection, address);
    QCOMPARE(s.registerOpen, withTable);
    if (!withTable) {
        // The failure was shown as for --database; nothing is remembered,
        // so the next start asks again.
        QVERIFY(!boxes.boxes().isEmpty());
        QCOMPARE(remembered(QStringLiteral("register/server")), QString());
        startFromMenu();
        QCOMPARE(answers.dialogs().size(), 2);
        return;
    }
    QCOMPARE(s.pupils, 4);
    QCOMPARE(remembered(QStringLiteral("register/server")), address);
    // The next start goes to the server without asking.
    s = startFromMenu();
    QCOMPARE(answers.dialogs().size(), 1);
    QVERIFY(s.window);
    QCOMPARE(s.connection, address);
    QCOMPARE(s.pupils, 4);
}

// The test runs in a home folder of its own, set before the application
// object reads the user's folders.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qunsetenv(name);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    FirstStartTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_firststart.moc"

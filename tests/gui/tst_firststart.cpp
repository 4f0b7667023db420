// The start from the desktop menu, in a home folder of its own: the
// register's folder in the user's documents, the first-start dialog when it
// holds no register, each of its four ways to a register, the choice
// remembered for the next start, and a remembered folder that has gone
// missing or lost its register.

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
#include "support/TestPlatform.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

namespace {

const QString kCreate = QStringLiteral("Создать новый реестр");
const QString kOpen = QStringLiteral("Открыть папку с реестром…");
const QString kImport = QStringLiteral("Перенести реестр из Access…");
const QString kConnect = QStringLiteral("Подключиться к серверу…");
// The dialog about a remembered folder without its register.
const QString kLookAgain = QStringLiteral("Проверить снова");
const QString kOther = QStringLiteral("Открыть другую папку…");
const QString kCreateAnyway = QStringLiteral("Создать новый реестр…");
const QString kQuit = QStringLiteral("Выйти");
const QStringList kRememberedButtons{kLookAgain, kOther, kCreateAnyway, kImport, kConnect, kQuit};
const QString kMissing =
    QStringLiteral("Папка «%1» с реестром не найдена: возможно, не подключён диск или сетевая папка.");
const QString kEmptied = QStringLiteral("В папке «%1» больше нет реестра учеников: файл «База.mdb» не найден");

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

// Every file and folder in the home folder but its hidden ones (the
// settings among them): what a start made on the disk.
QStringList homeTree()
{
    QStringList out;
    QDirIterator it(home(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(home() + QStringLiteral("/.")))
            out << path + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    out.sort();
    return out;
}

// A start at which the user opened the register in `folder`, which is the
// folder remembered from then on.
void openedOnce(const QString &folder)
{
    BoxRecorder boxes;
    FirstStartAnswers answers;
    answers.chooseNext(kOpen);
    answers.pickNext(folder);
    QVERIFY(startFromMenu().registerOpen);
    QCOMPARE(remembered(QStringLiteral("register/folder")), folder);
}

// Removes a file, or a folder with all it holds.
void removePath(const QString &path)
{
    if (QFileInfo(path).isDir())
        QVERIFY(QDir(path).removeRecursively());
    else
        QVERIFY(QFile::remove(path));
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
    void rememberedFolder_saidWhatIsWrong_data();
    void rememberedFolder_saidWhatIsWrong();
    void rememberedFolder_lookAgainOnceBack_data();
    void rememberedFolder_lookAgainOnceBack();
    void rememberedFolderGone_anotherFolderOpens();
    void rememberedFolder_newRegisterOnlyConfirmed_data();
    void rememberedFolder_newRegisterOnlyConfirmed();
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

void FirstStartTest::rememberedFolder_saidWhatIsWrong_data()
{
    QTest::addColumn<QString>("folder"); // in the home folder
    QTest::addColumn<QString>("how");    // what became of it
    QTest::addColumn<QString>("said");   // the dialog's text begins so, %1 the folder
    QTest::newRow("a stick pulled out") << QStringLiteral("Флешка/Реестр") << QStringLiteral("pulled out") << kMissing;
    QTest::newRow("a file in the folder's place")
        << QStringLiteral("Флешка/Реестр") << QStringLiteral("a file") << kMissing;
    QTest::newRow("a folder that cannot be entered")
        << QStringLiteral("Флешка/Реестр") << QStringLiteral("locked") << kMissing;
    QTest::newRow("the default folder, made at the first start, removed")
        << QStringLiteral("Documents/Реестр учеников") << QStringLiteral("pulled out") << kMissing;
    QTest::newRow("База.mdb renamed") << QStringLiteral("Флешка/Реестр") << QStringLiteral("renamed") << kEmptied;
}

void FirstStartTest::rememberedFolder_saidWhatIsWrong()
{
    QFETCH(QString, folder);
    QFETCH(QString, how);
    QFETCH(QString, said);
    const QString path = inHome(folder);
    if (how == QLatin1String("locked") && TestPlatform::runsAsRoot())
        QSKIP("every folder can be entered by root");
    if (path == inHome(QStringLiteral("Documents/Реестр учеников"))) {
        BoxRecorder boxes;
        FirstStartAnswers answers;
        answers.chooseNext(kCreate);
        QVERIFY(startFromMenu().registerOpen);
    } else {
        makeRegisterIn(path, 2);
        openedOnce(path);
    }
    if (how == QLatin1String("pulled out")) {
        removePath(inHome(folder.section(u'/', 0, 0)));
    } else if (how == QLatin1String("a file")) {
        removePath(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (how == QLatin1String("locked")) {
        QVERIFY(QFile::setPermissions(path, {}));
    } else {
        QVERIFY(QFile::rename(path + QStringLiteral("/База.mdb"), path + QStringLiteral("/База старая.mdb")));
    }
    const auto unlock = qScopeGuard([&] {
        if (how == QLatin1String("locked"))
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    const QStringList before = homeTree();

    // Closed by its close box: nothing is made, and the folder stays
    // remembered for when the disk is back.
    BoxRecorder boxes;
    FirstStartAnswers answers;
    const Start s = startFromMenu();
    QCOMPARE(s.exitCode, 0);
    QVERIFY(!s.window);
    QCOMPARE(answers.dialogs().size(), 1);
    const FirstStartAnswers::Dialog &d = answers.dialogs().first();
    QCOMPARE(d.caption, MessageBoxes::applicationTitle());
    QVERIFY2(d.text.startsWith(said.arg(path)), qPrintable(d.text));
    QCOMPARE(d.buttons, kRememberedButtons);
    QCOMPARE(d.defaultButton, kLookAgain);
    QVERIFY(boxes.boxes().isEmpty());
    QCOMPARE(homeTree(), before);
    QCOMPARE(remembered(QStringLiteral("register/folder")), path);
}

void FirstStartTest::rememberedFolder_lookAgainOnceBack_data()
{
    QTest::addColumn<QString>("gone"); // in the home folder, moved away while the register is missing
    QTest::addColumn<QString>("away");
    QTest::newRow("the stick") << QStringLiteral("Флешка") << QStringLiteral("Флешка в кармане");
    QTest::newRow("the register's file")
        << QStringLiteral("Флешка/Реестр/База.mdb") << QStringLiteral("Флешка/Реестр/База старая.mdb");
}

void FirstStartTest::rememberedFolder_lookAgainOnceBack()
{
    QFETCH(QString, gone);
    QFETCH(QString, away);
    const QString folder = inHome(QStringLiteral("Флешка/Реестр"));
    makeRegisterIn(folder, 3);
    openedOnce(folder);
    QVERIFY(QDir().rename(inHome(gone), inHome(away)));
    BoxRecorder boxes;
    FirstStartAnswers answers;
    // Looked for while still away: asked again. Brought back while the
    // dialog is up: looked for again, and opened.
    answers.chooseNext(kLookAgain);
    answers.whileNextOpen([] {});
    answers.whileNextOpen([&] { QVERIFY(QDir().rename(inHome(away), inHome(gone))); });
    answers.chooseNext(kLookAgain);
    const Start s = startFromMenu();
    QCOMPARE(answers.dialogs().size(), 2);
    QCOMPARE(answers.dialogs().at(1).text, answers.dialogs().at(0).text);
    QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.texts().join(u'\n')));
    QVERIFY(s.window);
    QVERIFY(s.registerOpen);
    QCOMPARE(s.folder, folder);
    QCOMPARE(s.pupils, 3);
    QVERIFY(!QFileInfo::exists(inHome(away)));
    QCOMPARE(remembered(QStringLiteral("register/folder")), folder);
}

void FirstStartTest::rememberedFolderGone_anotherFolderOpens()
{
    makeRegisterIn(inHome(QStringLiteral("Флешка/Реестр")), 2);
    openedOnce(inHome(QStringLiteral("Флешка/Реестр")));
    QVERIFY(QDir(inHome(QStringLiteral("Флешка"))).removeRecursively());
    makeRegisterIn(inHome(QStringLiteral("Сеть/Реестр")), 5);
    BoxRecorder boxes;
    FirstStartAnswers answers;
    answers.chooseNext(kOther);
    answers.pickNext(inHome(QStringLiteral("Сеть/Реестр")));
    const Start s = startFromMenu();
    QCOMPARE(answers.dialogs().size(), 1);
    QCOMPARE(answers.fileDialogs(), QStringList{QStringLiteral("Папка с реестром учеников | ") + home()});
    QVERIFY(boxes.boxes().isEmpty());
    QVERIFY(s.window);
    QCOMPARE(s.folder, inHome(QStringLiteral("Сеть/Реестр")));
    QCOMPARE(s.pupils, 5);
    QCOMPARE(remembered(QStringLiteral("register/folder")), inHome(QStringLiteral("Сеть/Реестр")));
    QVERIFY(!QFileInfo::exists(inHome(QStringLiteral("Флешка"))));
}

void FirstStartTest::rememberedFolder_newRegisterOnlyConfirmed_data()
{
    QTest::addColumn<QString>("gone");    // removed of the remembered «Флешка/Реестр», in the home folder
    QTest::addColumn<QString>("way");     // the dialog's button
    QTest::addColumn<QString>("said");    // the confirmation begins so, %1 the folder
    QTest::addColumn<QString>("confirm"); // the confirmation's button; empty: its default
    QTest::addColumn<int>("pupils");      // in the new register; -1: none is made
    const QString folderAgain = QStringLiteral("Папка «%1» не найдена. Создать её заново и в ней новый реестр?");
    const QString fileAgain = QStringLiteral("В папке «%1» нет файла «База.mdb». Создать в ней новый реестр?");
    const QString yesFolder = QStringLiteral("Создать папку и реестр");
    const QString yesFile = QStringLiteral("Создать реестр");
    QTest::newRow("stick pulled out, a new register, Enter on the confirmation")
        << QStringLiteral("Флешка") << kCreateAnyway << folderAgain << QString() << -1;
    QTest::newRow("stick pulled out, a new register, confirmed")
        << QStringLiteral("Флешка") << kCreateAnyway << folderAgain << yesFolder << 0;
    QTest::newRow("stick pulled out, from Access, Enter on the confirmation")
        << QStringLiteral("Флешка") << kImport << folderAgain << QString() << -1;
    QTest::newRow("stick pulled out, from Access, confirmed")
        << QStringLiteral("Флешка") << kImport << folderAgain << yesFolder << 12;
    QTest::newRow("file removed, a new register, Enter on the confirmation")
        << QStringLiteral("Флешка/Реестр/База.mdb") << kCreateAnyway << fileAgain << QString() << -1;
    QTest::newRow("file removed, a new register, confirmed")
        << QStringLiteral("Флешка/Реестр/База.mdb") << kCreateAnyway << fileAgain << yesFile << 0;
}

void FirstStartTest::rememberedFolder_newRegisterOnlyConfirmed()
{
    QFETCH(QString, gone);
    QFETCH(QString, way);
    QFETCH(QString, said);
    QFETCH(QString, confirm);
    QFETCH(int, pupils);
    const QString folder = inHome(QStringLiteral("Флешка/Реестр"));
    makeRegisterIn(folder, 2);
    openedOnce(folder);
    removePath(inHome(gone));
    const QString access = inHome(QStringLiteral("Старое/школа.mdb"));
    QVERIFY(QDir().mkpath(inHome(QStringLiteral("Старое"))));
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), access));
    const QStringList before = homeTree();
    BoxRecorder boxes;
    if (!confirm.isEmpty())
        boxes.answerNext(confirm);
    FirstStartAnswers answers;
    answers.chooseNext(way);
    if (way == kImport)
        answers.pickNext(access);
    const Start s = startFromMenu();
    QCOMPARE(s.exitCode, 0);
    QCOMPARE(boxes.boxes().size(), 1);
    const BoxRecorder::Box &b = boxes.boxes().first();
    QVERIFY2(b.text.startsWith(said.arg(folder)), qPrintable(b.text));
    QCOMPARE(b.defaultButton, QStringLiteral("Отмена"));
    QCOMPARE(b.escapeButton, QStringLiteral("Отмена"));
    if (pupils < 0) {
        // Asked again about the folder, and closed: nothing made.
        QCOMPARE(answers.dialogs().size(), 2);
        QVERIFY(!s.window);
        QCOMPARE(homeTree(), before);
        QCOMPARE(remembered(QStringLiteral("register/folder")), folder);
        return;
    }
    QCOMPARE(answers.dialogs().size(), 1);
    QVERIFY(s.window);
    QVERIFY(s.registerOpen);
    QCOMPARE(s.folder, folder);
    QCOMPARE(s.pupils, pupils);
    QCOMPARE(remembered(QStringLiteral("register/folder")), folder);
}

void FirstStartTest::keys_onTheDialogAsShown_data()
{
    QTest::addColumn<bool>("gone");           // the remembered folder removed; else a first start
    QTest::addColumn<QList<int>>("keys");     // one for each dialog as it comes
    QTest::addColumn<QStringList>("buttons"); // those the first dialog shows
    QTest::addColumn<bool>("created");
    const QStringList fourWays{kCreate, kOpen, kImport, kConnect};
    QTest::newRow("Enter: the default, a new register")
        << false << QList<int>{Qt::Key_Return} << fourWays << true;
    QTest::newRow("Escape: no register, no window") << false << QList<int>{Qt::Key_Escape} << fourWays << false;
    QTest::newRow("remembered folder gone, Enter: looked for again, then Escape")
        << true << QList<int>{Qt::Key_Return, Qt::Key_Escape} << kRememberedButtons << false;
}

void FirstStartTest::keys_onTheDialogAsShown()
{
    QFETCH(bool, gone);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, buttons);
    QFETCH(bool, created);
    const QString folder = inHome(gone ? QStringLiteral("Флешка/Реестр") : QStringLiteral("Documents/Реестр учеников"));
    if (gone) {
        makeRegisterIn(folder, 1);
        openedOnce(folder);
        QVERIFY(QDir(inHome(QStringLiteral("Флешка"))).removeRecursively());
    }
    const QStringList before = homeTree();
    BoxRecorder boxes;
    QStringList shown;
    qsizetype pressed = 0;
    QTimer press;
    press.setInterval(10);
    QObject::connect(&press, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool() || pressed == keys.size())
            return;
        if (pressed == 0) {
            // In the order the user reads them, top to bottom and left to right.
            QList<QAbstractButton *> visible;
            for (QAbstractButton *b : box->buttons())
                if (b->isVisible())
                    visible << b;
            std::sort(visible.begin(), visible.end(), [](const QAbstractButton *a, const QAbstractButton *b) {
                const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
                return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
            });
            for (const QAbstractButton *b : visible)
                shown << b->text();
        }
        box->setProperty("answered", true);
        // The key goes where the user's would: to the button that has the focus.
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key(keys.at(pressed++)));
    });
    press.start();
    const Start s = startFromMenu();
    QCOMPARE(shown, buttons);
    QCOMPARE(pressed, keys.size());
    QCOMPARE(s.exitCode, 0);
    QCOMPARE(s.window, created);
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/База.mdb")), created);
    QCOMPARE(QFileInfo::exists(settingsFile()), created || gone);
    if (!created)
        QCOMPARE(homeTree(), before);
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

// Starting the program: the window from its stored settings, the register
// opened (or its failure reported), the boxes, and how the program ends.

#include "app/Startup.h"
#include "app/Unit1.h"
#include "controls/MessageBoxes.h"
#include "data/view/Connection.h"
#include "data/view/DataSource.h"
#include "data/schema/DbError.h"
#include "data/view/RecordView.h"
#include "data/view/Sequences.h"
#include "support/BoxRecorder.h"
#include "support/GuiTestMain.h"
#include "support/SlowSql.h"
#include "support/WorkDir.h"
#include "support/TestPlatform.h"

#include <QHeaderView>
#include <QScopeGuard>
#include <QTabBar>
#include <QTimer>
#include <QWindow>
#include <functional>


namespace {

// The main window once it is up: shown, and on the screen.
TForm1 *shownMainWindow()
{
    // A widget counts as visible as soon as it is told to show, while exposure comes later from
    // the window system, so both are asked. The window handle is null until the native window
    // exists and is tested before it is used.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TForm1 *>(w))
            if (form->isVisible() && form->windowHandle() && form->windowHandle()->isExposed())
                return form;
    return nullptr;
}

// Runs the main window as the program's start-up does and, once it is on
// the screen, hands it to `then`, which closes it; a window that never
// comes up still ends the message loop. Gives the exit code.
int runUntilShown(const std::function<void(TForm1 *)> &then)
{
    // Queued before there is a message loop, so it fires inside the one that runMainWindow starts
    // below. Capturing by reference holds because this function does not return before that loop
    // has ended.
    QTimer::singleShot(0, [&] {
        // QTRY_VERIFY leaves the lambda by a plain return when it times out. The guard then ends
        // the loop with -2, which the callers' comparison with 0 turns into a failure instead of a
        // hang.
        auto endLoop = qScopeGuard([] { QApplication::exit(-2); });
        QTRY_VERIFY(shownMainWindow());
        endLoop.dismiss();
        then(shownMainWindow());
    });
    // A factory is passed, not a finished window, so the window is constructed under
    // runMainWindow's own error handling, which failureCreatingWindow_applicationErrorAndExitOne
    // relies on.
    return Startup::runMainWindow([] { return std::make_unique<TForm1>(); });
}

} // namespace

// Qt Test calls the private slots in the order declared, and a slot ending in _data fills the
// table for the slot of the same name. The class has no fields: what a test needs it makes as
// locals, so no state passes from one to the next through it.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void presentRegister_showsEveryPupilWithFirstRowCurrent();
    void window_hasStoredSettings();
    void window_ownsEveryComponentByName();
    void window_showsTheProgramsIcon();
    void missingRegister_twoErrorBoxesThenEmptyWindow();
    void missingRegister_laterOperationsRetry();
    void unreadableFiles_reportedAndNeverChanged_data();
    void unreadableFiles_reportedAndNeverChanged();
    void registerWithoutTable_reported();
    void fifoRegister_windowComesUpWithoutWaiting();
    void closingWindow_exitsWithZeroAndWritesNothing();
    void failureCreatingWindow_applicationErrorAndExitOne();
    void failureInEventHandler_reachesErrorBox();
    void longStatement_busyCursorOnlyWhileItRuns();
    void applicationTitle_data();
    void applicationTitle();
    void fullStop_data();
    void fullStop();
    void boxes_lookAsStated();
};

void StartupTest::presentRegister_showsEveryPupilWithFirstRowCurrent()
{
    WorkDir wd;
    wd.makeRegister(5);
    // The recorder has to stand before the window is made, because the constructor already opens
    // the register and may report a failure. As locals die in reverse order, the window also goes
    // before the recorder and the working folder.
    BoxRecorder boxes;
    TForm1 form;
    QVERIFY(boxes.boxes().isEmpty());
    QCOMPARE(form.DBGrid1->model()->rowCount(), 5);
    QCOMPARE(form.ADOQuery1->currentRow(), 0);
    QCOMPARE(form.ADOQuery1->sql(), QStringList{QStringLiteral("select *from BD")});
    QCOMPARE(form.DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Фамилия"));
    QCOMPARE(form.DBGrid1->model()->data(form.DBGrid1->model()->index(0, 0)).toString(), QStringLiteral("1"));
}

void StartupTest::window_hasStoredSettings()
{
    WorkDir wd;
    wd.makeRegister(1);
    BoxRecorder boxes;
    TForm1 form;
    form.showAtStoredPlace();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("База данных"));
    QCOMPARE(form.size(), QSize(1126, 618));
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.PageControl1->height(), 193);
    QCOMPARE(form.PageControl1->width(), 1126);
    // The pages start where the grid ends: 425 + 193 = 618, the full height of the window.
    QCOMPARE(form.PageControl1->y(), 425);
    QCOMPARE(form.DBGrid1->height(), 425);
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet4);
    QStringList captions;
    for (int i = 0; i < form.PageControl1->count(); ++i)
        captions << form.PageControl1->tabText(i);
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    QCOMPARE(captions, (QStringList{"Добавление", "Удаление", "Поиск", "Сортировка"}));
    // Focus arrives with the activation of the window, which may come after its exposure, so this
    // check waits for it.
    QTRY_VERIFY(form.PageControl1->tabBar()->hasFocus());

    // Resizing keeps the pages at their height along the bottom.
    form.resize(900, 800);
    QTRY_COMPARE(form.PageControl1->height(), 193);
    // QRect::bottom() is the last row inside the rectangle, y + height - 1, hence the - 1 on the
    // right: 799 for a height of 800.
    QCOMPARE(form.PageControl1->geometry().bottom(), form.height() - 1);
    QCOMPARE(form.DBGrid1->height(), 800 - 193);

    const int widths[] = {20, 139, 149, 135, 118, 73, 73, 117, 129, 128};
    for (int i = 0; i < 10; ++i)
        QCOMPARE(form.DBGrid1->horizontalHeader()->sectionSize(i), widths[i]);
}

void StartupTest::window_ownsEveryComponentByName()
{
    WorkDir wd;
    wd.makeRegister();
    BoxRecorder boxes;
    TForm1 form;
    // Some of these are widgets and others, such as the data source and the query, are not, so the
    // search below asks for QObject. It goes by object name through the whole tree, and a
    // component without its name would not be found.
    QStringList names = {"PageControl1", "DataSource1", "DBGrid1", "ADOConnection1", "ADOQuery1", "TabSheet1",
                         "TabSheet2", "TabSheet3", "TabSheet4", "Button1"};
    for (int i = 2; i <= 10; ++i)
        names << QStringLiteral("Label%1").arg(i);
    names << "Button2" << "Button3" << "Edit1" << "RadioButton1" << "RadioButton2" << "RadioButton3" << "XPManifest1";
    for (int i = 4; i <= 10; ++i)
        names << QStringLiteral("RadioButton%1").arg(i);
    for (int i = 2; i <= 10; ++i)
        names << QStringLiteral("Edit%1").arg(i);
    names << "RadioButton11" << "DBEdit1" << "DBEdit2" << "DBText1";
    for (const QString &n : names)
        QVERIFY2(form.findChild<QObject *>(n), qPrintable(n));
    // The form is not shown here, so isVisible() would be false for any child. isVisibleTo() asks
    // whether the child would appear once the form does.
    QVERIFY(!form.DBText1->isVisibleTo(&form));
}

void StartupTest::window_showsTheProgramsIcon()
{
    WorkDir wd;
    wd.makeRegister();
    BoxRecorder boxes;
    TForm1 form;
    form.showAtStoredPlace();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!QApplication::windowIcon().isNull());
    QVERIFY(!form.windowIcon().isNull());
    // A non-null icon tells that something was set; getting a pixmap out of it tells that there is
    // a picture to draw.
    QVERIFY(!form.windowIcon().pixmap(32).isNull());
}

void StartupTest::missingRegister_twoErrorBoxesThenEmptyWindow()
{
    WorkDir wd;
    BoxRecorder boxes;
    TForm1 form;
    // Two steps fail one after the other: opening the file, then the view on it. Where the file
    // opens and just the table is lacking, registerWithoutTable_reported expects a single box.
    QCOMPARE(boxes.boxes().size(), 2);
    for (const BoxRecorder::Box &b : boxes.boxes()) {
        QCOMPARE(b.icon, QMessageBox::Critical);
        QVERIFY2(b.text.contains(QStringLiteral("База.mdb")), qPrintable(b.text));
        QVERIFY2(b.text.contains(wd.path()), qPrintable(b.text));
        QVERIFY(b.text.endsWith(u'.'));
    }
    // The titles and one empty line.
    QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
    QCOMPARE(form.ADOQuery1->rowCount(), 0);
    QVERIFY(!form.ADOQuery1->isActive());
    QVERIFY2(!QFile::exists(wd.registerPath()), "a missing register must never be created silently");
}

void StartupTest::missingRegister_laterOperationsRetry()
{
    WorkDir wd;
    BoxRecorder boxes;
    TForm1 form;
    QCOMPARE(boxes.boxes().size(), 2);
    // Called directly, open() throws to its caller; the boxes counted above came from the window's
    // constructor.
    QVERIFY_THROWS_EXCEPTION(DbError, form.ADOQuery1->open());
    wd.makeRegister(3);
    // No separate connect is needed: opening the query again is enough once the file is there. The
    // grid then has 3 rows instead of the one empty line.
    form.ADOQuery1->open();
    QCOMPARE(form.DBGrid1->model()->rowCount(), 3);
}

void StartupTest::unreadableFiles_reportedAndNeverChanged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text file") << QByteArray("Фамилия;Имя\nИванов;Иван\n").repeated(200)
                               << QStringLiteral("не является базой данных реестра");
    QByteArray jet(4096, '\0');
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end: 4 bytes and the 15 characters of the name make 19. Replacing 19 bytes by 19 keeps the
    // content at 4096.
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QTest::newRow("Access file") << jet << QStringLiteral("Microsoft Access");
}

void StartupTest::unreadableFiles_reportedAndNeverChanged()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    WorkDir wd;
    wd.writeFile(content);
    const QByteArray before = wd.fileHash();
    {
        // The inner block destroys the window before the file is hashed again, so anything written
        // while closing would show as well.
        BoxRecorder boxes;
        TForm1 form;
        QCOMPARE(boxes.boxes().size(), 2);
        QVERIFY2(boxes.boxes().first().text.contains(expected), qPrintable(boxes.boxes().first().text));
        QVERIFY(!form.ADOQuery1->isActive());
    }
    QCOMPARE(wd.fileHash(), before);
}

void StartupTest::registerWithoutTable_reported()
{
    WorkDir wd;
    {
        SqliteEngine other(wd.registerPath());
        // Creates an empty file, closed again at the end of the statement; SQLite takes a file of
        // zero length for an empty database. The engine then has something to open, as a missing
        // register is not created on opening.
        QFile(wd.registerPath()).open(QIODevice::WriteOnly);
        other.connect();
        other.execute(QStringLiteral("create table pupils (x)"), {});
    }
    BoxRecorder boxes;
    TForm1 form;
    // The file opens; only the view finds no table BD.
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY2(boxes.texts().first().contains(QStringLiteral("нет таблицы BD")), qPrintable(boxes.texts().first()));
}

void StartupTest::fifoRegister_windowComesUpWithoutWaiting()
{
    // Nobody writes into the FIFO: opening it to read would wait for ever.
    WorkDir wd;
    QVERIFY(TestPlatform::makeFifo(wd.registerPath()));
    BoxRecorder boxes;
    // The 0 tells that the window came up and was closed in the usual way; a window that did not
    // appear in time would give -2.
    QCOMPARE(runUntilShown([](TForm1 *form) { form->close(); }), 0);
    QCOMPARE(boxes.boxes().size(), 2);
    for (const BoxRecorder::Box &b : boxes.boxes())
        QVERIFY2(b.text.contains(QStringLiteral("не обычный файл")), qPrintable(b.text));
    // It exists and is still no regular file, so the start has not put a new register in place of
    // the FIFO.
    QVERIFY(QFileInfo(wd.registerPath()).exists() && !QFileInfo(wd.registerPath()).isFile());
}

void StartupTest::closingWindow_exitsWithZeroAndWritesNothing()
{
    WorkDir wd;
    wd.makeRegister(3);
    const QByteArray before = wd.fileHash();
    BoxRecorder boxes;
    // Closes the window with row 0 still being edited. The equal hash below shows that the typed
    // surname (field 1) did not reach the file, and the empty list of boxes that nothing was asked
    // or reported about it.
    const int rc = runUntilShown([](TForm1 *form) {
        // A change typed but not stored is discarded at exit.
        form->ADOQuery1->edit();
        form->ADOQuery1->setFieldText(1, QStringLiteral("Изменено"));
        form->close();
    });
    QCOMPARE(rc, 0);
    QVERIFY(boxes.boxes().isEmpty());
    QCOMPARE(wd.fileHash(), before);
}

void StartupTest::failureCreatingWindow_applicationErrorAndExitOne()
{
    BoxRecorder boxes;
    // The return type is written out because a body that just throws would be deduced as returning
    // void, which does not convert to a function giving a window.
    const int rc = Startup::runMainWindow([]() -> std::unique_ptr<TForm1> {
        throw DbError(QStringLiteral("Модуль доступа к данным не найден"));
    });
    QCOMPARE(rc, 1);
    QCOMPARE(boxes.boxes().size(), 1);
    const BoxRecorder::Box &b = boxes.boxes().first();
    QCOMPARE(b.caption, QStringLiteral("Application Error"));
    QCOMPARE(b.icon, QMessageBox::Critical);
    // A failure before the window exists is shown with the class name in front and under a fixed
    // caption. One in an event handler, tested below, has the bare text and the program's title.
    QCOMPARE(b.text, QStringLiteral("DbError: Модуль доступа к данным не найден."));
    QCOMPARE(b.buttons, QStringList{QStringLiteral("OK")});
}

namespace {
class Throwing : public QObject {
public:
    bool event(QEvent *e) override
    {
        // Other event types go to QObject, so ordinary events reaching the object do not throw.
        if (e->type() == QEvent::User)
            throw DbError(QStringLiteral("Сбой в обработчике"));
        return QObject::event(e);
    }
};
} // namespace

void StartupTest::failureInEventHandler_reachesErrorBox()
{
    BoxRecorder boxes;
    Throwing t;
    QEvent e(QEvent::User);
    // sendEvent delivers at once, so the box is recorded by the time it returns. The exception has
    // to be caught on the way: if it came out of this call, the checks below would not run.
    QApplication::sendEvent(&t, &e);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Сбой в обработчике.")});
    QCOMPARE(boxes.boxes().first().caption, MessageBoxes::applicationTitle());
}

void StartupTest::longStatement_busyCursorOnlyWhileItRuns()
{
    WorkDir wd;
    wd.makeRegister(2);
    BoxRecorder boxes;
    TForm1 form;
    // What the window shows at each step of the statements below.
    int steps = 0, busySteps = 0;
    // The callback runs at each step of a statement and captures the counters by reference, so
    // they are declared before anything that may call it. overrideCursor() gives null while no
    // busy cursor is set, which is why the pointer is tested before its shape.
    QVERIFY(SlowSql::install(form.ADOConnection1->engine(), [&] {
        ++steps;
        if (const QCursor *c = QApplication::overrideCursor(); c && c->shape() == Qt::WaitCursor)
            ++busySteps;
    }));

    // A quick statement shows nothing.
    Sequences::requery(*form.ADOQuery1, QStringLiteral("select * from BD where pupil_test_step()"));
    // The step function stands in the where clause and is evaluated once per row: 2 pupils, 2
    // steps.
    QCOMPARE(steps, 2);
    QCOMPARE(busySteps, 0);

    // Past half a second the window shows the busy cursor, and takes it
    // away when the statement has ended.
    Sequences::requery(*form.ADOQuery1,
                       QStringLiteral("select * from BD where (%1) > 0").arg(SlowSql::countAfterSleep(600)));
    QCOMPARE(form.ADOQuery1->rowCount(), 2);
    // busySteps was still 0 after the quick statement, so whatever it holds now comes from the
    // slow one, whose sleep of 600 lies past the half second.
    QVERIFY2(busySteps > 0, qPrintable(QStringLiteral("no busy cursor at any of %1 steps").arg(steps)));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(boxes.boxes().isEmpty());
}

void StartupTest::applicationTitle_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");
    // The folder goes, the name is cut at its first dot, and everything after the first character
    // is put in lower case: PUPILS.V2.EXE becomes PUPILS, then Pupils. With the dot in front
    // nothing is left, as the last row shows.
    QTest::newRow("upper case with two dots") << "C:/Programs/PUPILS.V2.EXE" << "Pupils";
    QTest::newRow("lower case") << "register.exe" << "register";
    QTest::newRow("no dot, folder dropped") << "/usr/bin/pupil-register" << "pupil-register";
    QTest::newRow("Cyrillic") << "/opt/РЕЕСТР.exe" << "Реестр";
    QTest::newRow("first character kept") << "rEGISTER" << "register";
    QTest::newRow("leading dot") << ".hidden" << "";
}

void StartupTest::applicationTitle()
{
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(MessageBoxes::applicationTitle(executable), title);
}

void StartupTest::fullStop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The rows agree with a rule by character code: a last character from the slash (47) upwards
    // gets a full stop, one up to the full stop itself (46) does not. So "?" (63) and ":" (58) get
    // one, while "!" (33), ")" (41) and "-" (45) do not.
    QTest::newRow("letter") << "Файл не найден" << "Файл не найден.";
    QTest::newRow("digit") << "Код 5" << "Код 5.";
    QTest::newRow("question mark") << "Удалить?" << "Удалить?.";
    QTest::newRow("colon") << "Ошибка:" << "Ошибка:.";
    QTest::newRow("slash (code 47)") << "a/" << "a/.";
    QTest::newRow("full stop") << "Готово." << "Готово.";
    QTest::newRow("exclamation mark") << "Внимание!" << "Внимание!";
    QTest::newRow("closing parenthesis") << "(скобка)" << "(скобка)";
    QTest::newRow("apostrophe") << "Д'" << "Д'";
    QTest::newRow("hyphen-minus") << "a-" << "a-";
    QTest::newRow("space") << "текст " << "текст ";
    QTest::newRow("line break") << "текст\n" << "текст\n";
    QTest::newRow("empty") << "" << "";
}

void StartupTest::fullStop()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(MessageBoxes::withFullStop(text), shown);
    BoxRecorder boxes;
    // The same text goes through a real box too, so the function and what the user sees cannot
    // drift apart.
    MessageBoxes::error(text);
    QCOMPARE(boxes.texts(), QStringList{shown});
}

void StartupTest::boxes_lookAsStated()
{
    BoxRecorder boxes;
    MessageBoxes::information(QStringLiteral("Сообщение"));
    MessageBoxes::error(QStringLiteral("Ошибка"));
    // The box is answered while confirmDelete() is still running, so the answer has to be laid
    // down before the call.
    boxes.answerNext(QStringLiteral("Escape"));
    QVERIFY(!MessageBoxes::confirmDelete());
    boxes.answerNext(QStringLiteral("OK"));
    QVERIFY(MessageBoxes::confirmDelete());
    QCOMPARE(boxes.boxes().size(), 4);
    const auto &info = boxes.boxes()[0];
    QCOMPARE(info.icon, QMessageBox::NoIcon);
    QCOMPARE(info.caption, MessageBoxes::applicationTitle());
    QCOMPARE(info.buttons, QStringList{"OK"});
    QCOMPARE(info.defaultButton, QStringLiteral("OK"));
    QCOMPARE(info.escapeButton, QStringLiteral("OK"));
    QCOMPARE(info.text, QStringLiteral("Сообщение"));
    const auto &err = boxes.boxes()[1];
    QCOMPARE(err.icon, QMessageBox::Critical);
    QCOMPARE(err.caption, MessageBoxes::applicationTitle());
    QCOMPARE(err.buttons, QStringList{"OK"});
    // Boxes are kept in the order shown: 0 is the information, 1 the error, 2 and 3 the two
    // confirmations.
    const auto &confirm = boxes.boxes()[2];
    QCOMPARE(confirm.icon, QMessageBox::Question);
    QCOMPARE(confirm.caption, QStringLiteral("Confirm"));
    QCOMPARE(confirm.text, QStringLiteral("Delete record?"));
    QCOMPARE(confirm.buttons.size(), 2);
    QVERIFY(confirm.buttons.contains("OK") && confirm.buttons.contains("Cancel"));
    QCOMPARE(confirm.defaultButton, QStringLiteral("OK"));
    // Escape stands for Cancel, which is why the first confirmation gave false; Enter takes the
    // default, OK, and confirms.
    QCOMPARE(confirm.escapeButton, QStringLiteral("Cancel"));
}

// The class carries Q_OBJECT and is declared in a .cpp file, so the moc output has to be included
// here, after the class.
PUPIL_GUI_TEST_MAIN(StartupTest)
#include "tst_startup.moc"

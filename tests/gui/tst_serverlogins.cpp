// A register on a server used by logins that do not own it: a desk's login
// with rights on BD and its sequence does all the window and the commands
// do; a read-only login opens, sorts, searches and exports, and every write
// it tries is refused with a box that names it and says it may only read.

#include "app/Unit1.h"
#include "data/view/RecordView.h"
#include "support/BoxRecorder.h"
#include "support/GuiTestMain.h"
#include "support/ProgramRun.h"
#include "support/ServerLogins.h"
#include "support/TestRegister.h"
#include "support/WindowDriver.h"
#include "support/WindowTest.h"

#include <QFile>
#include <QTemporaryDir>

class ServerLoginsTest : public QObject, public WindowTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void window_data();
    void window();
    void exportCommand_data();
    void exportCommand();

private:
    std::unique_ptr<TestRegister> reg_;
};

void ServerLoginsTest::initTestCase()
{
    QVERIFY2(TestRegister::onPostgres(), "this test is for a register on a server");
}

void ServerLoginsTest::init()
{
    reg_ = std::make_unique<TestRegister>();
    QVERIFY(reg_->isValid());
    reg_->fill(4);
    setUpWindowTest();
}

void ServerLoginsTest::cleanup()
{
    tearDownWindowTest();
    reg_.reset();
}

void ServerLoginsTest::window_data()
{
    QTest::addColumn<QString>("rights");
    QTest::addColumn<bool>("writes");
    QTest::newRow("desk") << ServerLogins::deskRights() << true;
    QTest::newRow("reader") << ServerLogins::readerRights() << false;
}

void ServerLoginsTest::window()
{
    QFETCH(QString, rights);
    QFETCH(bool, writes);
    ServerLogins logins(*reg_);
    const QString base = writes ? QStringLiteral("desk") : QStringLiteral("reader");
    openWindowOn(logins.make(base, rights));
    QVERIFY2(boxes_->boxes().isEmpty(), qPrintable(boxes_->texts().join(u'\n')));
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3", "4"}));
    const QString readOnly =
        QStringLiteral("Пользователь «%1» может только читать реестр").arg(ServerLogins::name(base));
    // What each write ends with: nothing said for a desk, the refusal for a
    // reader.
    const auto told = [&](const char *what) {
        if (writes) {
            QVERIFY2(boxes_->boxes().isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(what, boxes_->texts().join(u'\n'))));
        } else {
            QCOMPARE(boxes_->boxes().size(), 1);
            QVERIFY2(boxes_->boxes().first().text.contains(readOnly), qPrintable(boxes_->boxes().first().text));
        }
        boxes_->clear();
    };

    // Sorting and searching work for every login.
    window_->click(form_->RadioButton4);
    QCOMPARE(boxes_->boxes().size(), 1); // the sort's own notice
    boxes_->clear();
    window_->choosePage(form_->TabSheet3);
    const QString surname = window_->shown(QStringLiteral("Фамилия")).at(1);
    window_->typeInto(form_->Edit1, surname);
    window_->click(form_->Button3);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(window_->shown(QStringLiteral("Фамилия")).first(), surname);

    window_->choosePage(form_->TabSheet1);
    window_->typeInto(form_->Edit2, QStringLiteral("Новенький"));
    window_->click(form_->Button2);
    told("an add");
    QCOMPARE(reg_->surnames().contains(QStringLiteral("Новенький")), writes);
    // A failed command leaves the view closed: a sort shows the pupils again.
    window_->choosePage(form_->TabSheet4);
    window_->click(form_->RadioButton11);
    boxes_->clear();

    // A grid store refused: the row keeps what was typed until Esc.
    const QString before = reg_->surnames().first();
    window_->focusGrid();
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Изменённая"));
    window_->key(Qt::Key_Down);
    told("a grid store");
    if (!writes) {
        QCOMPARE(window_->cell(0, "Фамилия"), QStringLiteral("Изменённая"));
        QVERIFY(form_->ADOQuery1->isModified());
        window_->key(Qt::Key_Escape);
        window_->key(Qt::Key_Escape);
        QVERIFY(!form_->ADOQuery1->isModified());
        QCOMPARE(window_->cell(0, "Фамилия"), before);
    }
    QCOMPARE(reg_->surnames().first(), writes ? QStringLiteral("Изменённая") : before);

    const int pupils = int(reg_->surnames().size());
    window_->clickRow(1);
    window_->choosePage(form_->TabSheet2);
    window_->click(form_->Button1);
    told("a delete");
    QCOMPARE(int(reg_->surnames().size()), writes ? pupils - 1 : pupils);
}

void ServerLoginsTest::exportCommand_data()
{
    window_data();
}

void ServerLoginsTest::exportCommand()
{
    QFETCH(QString, rights);
    QFETCH(bool, writes);
    ServerLogins logins(*reg_);
    const QString uri = logins.make(writes ? QStringLiteral("desk") : QStringLiteral("reader"), rights);
    QTemporaryDir work;
    const ProgramRun run = ProgramRun::of(work.path(), {QStringLiteral("--export"), QStringLiteral("список.csv"),
                                                        QStringLiteral("--sort"), QStringLiteral("Фамилия"),
                                                        QStringLiteral("--database"), uri});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QFile list(work.filePath(QStringLiteral("список.csv")));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(list.readAll());
    for (const QString &s : reg_->surnames())
        QVERIFY2(text.contains(s), qPrintable(s));
}

PUPIL_GUI_TEST_MAIN(ServerLoginsTest)
#include "tst_serverlogins.moc"

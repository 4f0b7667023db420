// The whole program on the engine a run is for (a file, or a register on a
// PostgreSQL server): starting up, each page, and an edit in the griwindow_->

#include "data/view/RecordView.h"
#include "support/GuiTestMain.h"
#include "support/TestRegister.h"
#include "support/WindowTest.h"

// Runs one window through starting up, adding, deleting, searching, sorting and a grid edit,
// checking both the grid and the stored data. init() makes and fills a new register for each test,
// but the window opens only when the test calls start(), so a test can change the table first.
// cleanup() takes the window down before it drops the register that the window is connected to.
class SmokeTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startup_showsEveryPupil();
    void add_storesThePupil();
    void delete_removesTheCurrentPupil();
    void search_findsBySurname();
    void sort_ordersByNumberAfterNotice();
    void gridEdit_storedOnDown();

private:
    void start();
    std::unique_ptr<TestRegister> reg_;
};

void SmokeTest::init()
{
    reg_ = std::make_unique<TestRegister>();
    QVERIFY(reg_->isValid());
    reg_->fill(4);
    setUpWindowTest();
}

void SmokeTest::cleanup()
{
    tearDownWindowTest();
    reg_.reset();
}

void SmokeTest::start()
{
    openWindowOn(reg_->connectionString());
}

void SmokeTest::startup_showsEveryPupil()
{
    start();
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(form_->ADOQuery1->currentRow(), 0);
}

void SmokeTest::add_storesThePupil()
{
    start();
    window_->choosePage(form_->TabSheet1);
    // The apostrophe has to arrive in the table as part of the surname, not end a quoted SQL
    // value. The date typed next is a real leap day, as 2012 divides by 4.
    window_->typeInto(form_->Edit2, QStringLiteral("Д'Артаньян"));
    window_->typeInto(form_->Edit5, QStringLiteral("29.02.2012"));
    window_->click(form_->Button2);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(reg_->surnames().last(), QStringLiteral("Д'Артаньян"));
    QCOMPARE(window_->shown().size(), 5);
    QVERIFY(form_->Edit2->text().isEmpty());
}

void SmokeTest::delete_removesTheCurrentPupil()
{
    start();
    window_->clickRow(1);
    window_->choosePage(form_->TabSheet2);
    // Row index 1 holds pupil 2, since the rows count from 0 and the pupils from 1. This confirms
    // which record the delete will take.
    QCOMPARE(form_->DBText1->text(), QStringLiteral("2"));
    window_->click(form_->Button1);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(window_->shown(), (QStringList{"1", "3", "4"}));
    // Asks the register itself, as a grid that merely hid the row would pass the check above.
    QCOMPARE(reg_->open()->select(QStringLiteral("select * from BD where № = 2"), {})->rowCount(), std::size_t(0));
}

void SmokeTest::search_findsBySurname()
{
    start();
    const QString surname = window_->shown(QStringLiteral("Фамилия")).at(2);
    window_->choosePage(form_->TabSheet3);
    window_->typeInto(form_->Edit1, surname);
    window_->click(form_->Button3);
    QVERIFY(!window_->shown().isEmpty());
    for (const QString &s : window_->shown(QStringLiteral("Фамилия")))
        QCOMPARE(s, surname);
}

void SmokeTest::sort_ordersByNumberAfterNotice()
{
    // Done before start() so that the window's first read sees it. "Я" is the last letter of the
    // alphabet, which moves pupil 1 from first by number to last by surname.
    reg_->otherDesk(QStringLiteral("update BD set Фамилия = 'Я' where № = 1"));
    start();
    window_->click(form_->RadioButton11);
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Сортировка по номеру выполнена.")});
    QCOMPARE(window_->shown(), (QStringList{"1", "2", "3", "4"}));
    window_->click(form_->RadioButton4);
    QCOMPARE(window_->shown(QStringLiteral("Фамилия")).last(), QStringLiteral("Я"));
}

void SmokeTest::gridEdit_storedOnDown()
{
    start();
    window_->focusGrid();
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Изменённая"));
    // Leaving the row is what stores the edit; no button is pressed.
    window_->key(Qt::Key_Down);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(reg_->surnames().first(), QStringLiteral("Изменённая"));
}

PUPIL_GUI_TEST_MAIN(SmokeTest)
#include "tst_smoke.moc"

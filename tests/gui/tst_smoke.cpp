// The whole program on the engine a run is for (a file, or a register on a
// PostgreSQL server): starting up, each page, and an edit in the grid.

#include "data/RecordView.h"
#include "GridDriver.h"
#include "PageDriver.h"
#include "support/BoxRecorder.h"
#include "support/GuiTestMain.h"
#include "support/TestRegister.h"

namespace {

QStringList storedSurnames(const TestRegister &reg)
{
    const auto s = reg.open()->select(QStringLiteral("select Фамилия from BD order by №"), {});
    QStringList out;
    for (std::size_t r = 0; r < s->rowCount(); ++r)
        out << s->text(r, 0);
    return out;
}

} // namespace

class SmokeTest : public QObject {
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
    std::unique_ptr<BoxRecorder> boxes_;
    std::unique_ptr<TForm1> form_;
};

void SmokeTest::init()
{
    reg_ = std::make_unique<TestRegister>();
    QVERIFY(reg_->isValid());
    reg_->fill(4);
    boxes_ = std::make_unique<BoxRecorder>();
}

void SmokeTest::cleanup()
{
    form_.reset();
    boxes_.reset();
    reg_.reset();
}

void SmokeTest::start()
{
    form_ = std::make_unique<TForm1>(nullptr, reg_->connectionString());
    PageDriver{*form_}.show();
}

void SmokeTest::startup_showsEveryPupil()
{
    start();
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(PageDriver{*form_}.shown(), (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(form_->ADOQuery1->currentRow(), 0);
}

void SmokeTest::add_storesThePupil()
{
    start();
    PageDriver d{*form_};
    d.choosePage(form_->TabSheet1);
    d.typeInto(form_->Edit2, QStringLiteral("Д'Артаньян"));
    d.typeInto(form_->Edit5, QStringLiteral("29.02.2012"));
    d.click(form_->Button2);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(storedSurnames(*reg_).last(), QStringLiteral("Д'Артаньян"));
    QCOMPARE(d.shown().size(), 5);
    QVERIFY(form_->Edit2->text().isEmpty());
}

void SmokeTest::delete_removesTheCurrentPupil()
{
    start();
    PageDriver d{*form_};
    d.clickGridRow(1);
    d.choosePage(form_->TabSheet2);
    QCOMPARE(form_->DBText1->text(), QStringLiteral("2"));
    d.click(form_->Button1);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(d.shown(), (QStringList{"1", "3", "4"}));
    QCOMPARE(reg_->open()->select(QStringLiteral("select * from BD where № = 2"), {})->rowCount(), std::size_t(0));
}

void SmokeTest::search_findsBySurname()
{
    start();
    PageDriver d{*form_};
    const QString surname = d.shown(QStringLiteral("Фамилия")).at(2);
    d.choosePage(form_->TabSheet3);
    d.typeInto(form_->Edit1, surname);
    d.click(form_->Button3);
    QVERIFY(!d.shown().isEmpty());
    for (const QString &s : d.shown(QStringLiteral("Фамилия")))
        QCOMPARE(s, surname);
}

void SmokeTest::sort_ordersByNumberAfterNotice()
{
    reg_->otherDesk(QStringLiteral("update BD set Фамилия = 'Я' where № = 1"));
    start();
    PageDriver d{*form_};
    d.click(form_->RadioButton11);
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Сортировка по номеру выполнена.")});
    QCOMPARE(d.shown(), (QStringList{"1", "2", "3", "4"}));
    d.click(form_->RadioButton4);
    QCOMPARE(d.shown(QStringLiteral("Фамилия")).last(), QStringLiteral("Я"));
}

void SmokeTest::gridEdit_storedOnDown()
{
    start();
    GridDriver g{*form_};
    g.show();
    g.click(0, "Фамилия");
    g.typeText(QStringLiteral("Изменённая"));
    g.key(Qt::Key_Down);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(storedSurnames(*reg_).first(), QStringLiteral("Изменённая"));
}

PUPIL_GUI_TEST_MAIN(SmokeTest)
#include "tst_smoke.moc"

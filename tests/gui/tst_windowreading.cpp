// The window on a register whose rows are still being read: the first
// rows are shown and can be typed into, and what needs every row waits for
// the rest behind the busy cursor and the progress window. The reading is
// held halfway by a row security policy on the server (support/ReadGate.h),
// which is in place before the window opens: on the server only.

#include "data/view/RecordView.h"
#include "support/GuiTestMain.h"
#include "support/ReadGate.h"
#include "support/TestRegister.h"
#include "support/WindowTest.h"

#include <QTimer>

namespace {

constexpr int kPupils = 40000;

} // namespace

class WindowReadingTest : public QObject, private WindowTest {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void typedDuringReading_storedIntoItsPupilOnDown();
    void ctrlEndDuringReading_goesToTheLastOfEveryPupil();

private:
    // The window opened with its reading held halfway.
    void openHeld();
    // The rows come once a wait for them has shown the progress window.
    void releaseWhenWaited();

    std::unique_ptr<TestRegister> reg_;
    std::unique_ptr<Engine> other_;
    std::optional<ReadGate> gate_;
};

void WindowReadingTest::init()
{
    reg_ = std::make_unique<TestRegister>();
    QVERIFY(reg_->isValid());
    reg_->fill(kPupils);
    other_ = reg_->open();
    setUpWindowTest();
}

void WindowReadingTest::cleanup()
{
    if (gate_)
        gate_->release();
    tearDownWindowTest();
    gate_.reset();
    other_.reset();
    reg_.reset();
}

void WindowReadingTest::openHeld()
{
    gate_.emplace(*other_, *other_, kPupils / 2);
    openWindowOn(reg_->connectionString());
    QVERIFY(form_->ADOQuery1->isReading());
    QVERIFY(window_->rows() > 0 && window_->rows() < kPupils);
}

void WindowReadingTest::releaseWhenWaited()
{
    // The wait serves the progress window's events only: a timer due at
    // once fires there, when the wait has gone on for a while.
    QTimer::singleShot(0, this, [this] { gate_->release(); });
}

void WindowReadingTest::typedDuringReading_storedIntoItsPupilOnDown()
{
    openHeld();
    window_->focusGrid();
    window_->clickCell(3, QStringLiteral("Фамилия"));
    const QString pupil = window_->cell(3, QStringLiteral("№"));
    window_->key(Qt::Key_F2);
    window_->key(Qt::Key_End);
    WindowDriver::type(QStringLiteral("-Набрано"));
    QVERIFY(form_->ADOQuery1->isReading());
    // Down leaves the row: its change is stored once every row has come.
    releaseWhenWaited();
    window_->key(Qt::Key_Down);
    QVERIFY(!form_->ADOQuery1->isReading());
    QCOMPARE(window_->currentRow(), 4);
    QCOMPARE(window_->cell(3, QStringLiteral("№")), pupil);
    QVERIFY(window_->cell(3, QStringLiteral("Фамилия")).endsWith(QStringLiteral("-Набрано")));
    const auto stored = other_->select(QStringLiteral("select Фамилия from BD where № = ?"),
                                       {Param::fromInteger(pupil.toLongLong())});
    QCOMPARE(stored->rowCount(), std::size_t(1));
    QCOMPARE(stored->text(0, 0), window_->cell(3, QStringLiteral("Фамилия")));
    QCOMPARE(window_->rows(), kPupils);
    QVERIFY(boxes_->texts().isEmpty());
}

void WindowReadingTest::ctrlEndDuringReading_goesToTheLastOfEveryPupil()
{
    openHeld();
    window_->focusGrid();
    window_->clickCell(0, QStringLiteral("Фамилия"));
    releaseWhenWaited();
    window_->key(Qt::Key_End, Qt::ControlModifier);
    QVERIFY(!form_->ADOQuery1->isReading());
    QCOMPARE(window_->rows(), kPupils);
    QCOMPARE(window_->currentRow(), kPupils - 1);
    QCOMPARE(window_->currentField(), QStringLiteral("Фамилия"));
    const auto last = other_->select(QStringLiteral("select * from BD"), {});
    QCOMPARE(window_->cell(kPupils - 1, QStringLiteral("№")),
             last->text(last->rowCount() - 1, last->columnIndex(QStringLiteral("№"))));
}

PUPIL_GUI_TEST_MAIN(WindowReadingTest)
#include "tst_windowreading.moc"

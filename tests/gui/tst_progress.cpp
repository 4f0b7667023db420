// Work that takes long shows a small window saying what it does, whose
// «Отмена» stops it: the window on a register another program holds, on
// the engine a run is for.

#include "controls/ProgressWindow.h"
#include "support/GuiTestMain.h"
#include "support/HeldRegister.h"
#include "support/TestRegister.h"
#include "support/WindowTest.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <optional>

namespace {

// What the progress window showed when it came up, before the user pressed
// its «Отмена» (with the mouse, or Escape).
struct SeenProgress {
    QString text;
    bool modal = false;
    QString button;
};

// Watches for the progress window and answers it as the user would.
class ProgressWatcher : public QObject {
public:
    // The timer runs from construction on, so create the watcher before starting the work: look()
    // has to get its turn while that work is still going on inside the call the test made.
    explicit ProgressWatcher(bool escape) : escape_(escape)
    {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start();
    }
    // Empty until a window was found, which is how the test tells that none came up. Filled once,
    // so a watcher answers a single window in its life.
    std::optional<SeenProgress> seen;

private:
    void look()
    {
        QWidget *w = ProgressWindow::current();
        // No window yet, or one made but still hidden: leave it for the next tick, 20 ms later.
        if (seen || !w || !w->isVisible())
            return;
        SeenProgress s;
        if (auto *label = w->findChild<QLabel *>(QStringLiteral("progressText")))
            s.text = label->text();
        s.modal = QApplication::activeModalWidget() == w;
        auto *cancel = w->findChild<QPushButton *>(QStringLiteral("progressCancel"));
        // Without the button the text stays empty and a mouse run presses nothing; an Escape run
        // still sends its key.
        s.button = cancel ? cancel->text() : QString();
        // Kept before the press, since the window may be gone after it, and a tick that comes
        // during the press then finds its answer given.
        seen = s;
        if (escape_)
            QTest::keyClick(w, Qt::Key_Escape);
        else if (cancel)
            QTest::mouseClick(cancel, Qt::LeftButton);
    }

    bool escape_;
    QTimer timer_;
};

} // namespace

class ProgressTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void heldRegister_progressWindow_cancelLeavesTheView_data();
    void heldRegister_progressWindow_cancelLeavesTheView();

private:
    std::unique_ptr<TestRegister> reg_;
};

// Three pupils, made anew for every data row, so a delete in one row cannot change the counts in
// the next.
void ProgressTest::init()
{
    reg_ = std::make_unique<TestRegister>();
    QVERIFY(reg_->isValid());
    reg_->fill(3);
    setUpWindowTest();
}

void ProgressTest::cleanup()
{
    // The window goes before the register it is open on.
    tearDownWindowTest();
    reg_.reset();
}

void ProgressTest::heldRegister_progressWindow_cancelLeavesTheView_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("escape");
    QTest::newRow("a search, «Отмена» clicked") << "search" << false;
    QTest::newRow("a search, Escape pressed") << "search" << true;
    QTest::newRow("a delete, «Отмена» clicked") << "delete" << false;
}

void ProgressTest::heldRegister_progressWindow_cancelLeavesTheView()
{
    QFETCH(QString, action);
    QFETCH(bool, escape);
    openWindowOn(reg_->connectionString());
    // Not the first row, so that a view opened again and put on its first row would fail the
    // currentRow() check below.
    window_->clickRow(1);
    const QStringList before = window_->shown();
    // The third pupil's surname, read while the register is still free; it is what the search
    // types and what the rows found must hold.
    const QString surname = window_->shown(QStringLiteral("Фамилия")).at(2);
    const auto act = [&] {
        if (action == u"search") {
            window_->choosePage(form_->TabSheet3);
            // The second call finds the surname left from the first, cancelled search and uses it
            // as it stands.
            if (form_->Edit1->text().isEmpty())
                window_->typeInto(form_->Edit1, surname);
            window_->click(form_->Button3);
        } else {
            window_->choosePage(form_->TabSheet2);
            window_->click(form_->Button1);
        }
    };

    // An optional, so that the hold can end in the middle of the test with reset() and the same
    // action be tried again on a free register.
    std::optional<HeldRegister> held(std::in_place, *reg_);
    QVERIFY(held->isHeld());
    ProgressWatcher watcher(escape);
    act();

    QVERIFY2(watcher.seen, "no progress window came up while the register was held");
    // Any of the three endings will do: the test does not pin down which step of the work was
    // waiting.
    QVERIFY2(watcher.seen->text.endsWith(QStringLiteral("учеников…")) ||
                 watcher.seen->text.endsWith(QStringLiteral("реестра…")) ||
                 watcher.seen->text.endsWith(QStringLiteral("сервера…")),
             qPrintable(watcher.seen->text));
    QVERIFY(watcher.seen->modal);
    QCOMPARE(watcher.seen->button, QStringLiteral("Отмена"));
    // One box without an icon: a cancelled action is told as a notice, not as an error.
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::NoIcon);
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Действие отменено, в окне прежний список учеников.")});
    QCOMPARE(window_->shown(), before);
    QCOMPARE(window_->currentRow(), 1);
    QVERIFY(!ProgressWindow::current());
    // The focus back where it was.
    QTRY_VERIFY(form_->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), action == u"search" ? static_cast<QWidget *>(form_->Button3)
                                                                : static_cast<QWidget *>(form_->Button1));

    // Let go, nothing was deleted, and the same action works.
    held.reset();
    // Counted in the register itself, not in the window: all three from fill(3) must be there
    // after a cancelled delete too.
    QCOMPARE(reg_->open()->select(QStringLiteral("select count(*) from BD"), {})->text(0, 0), QStringLiteral("3"));
    // Drops the notice of the cancelled run, which would fail the check for no boxes after the
    // second one.
    boxes_->clear();
    // The watcher still ticks, but with seen filled it presses nothing, so this run goes through
    // to its end.
    act();
    QVERIFY(boxes_->boxes().isEmpty());
    if (action == u"search") {
        QVERIFY(!window_->shown().isEmpty());
        for (const QString &s : window_->shown(QStringLiteral("Фамилия")))
            QCOMPARE(s, surname);
    } else {
        // Three pupils less the one deleted.
        QCOMPARE(window_->shown().size(), 2);
    }
}

PUPIL_GUI_TEST_MAIN(ProgressTest)
#include "tst_progress.moc"

// Everything reached with the keyboard alone, and a way out of everything:
// the grid, which keeps Tab for its cells, is left with Ctrl+Tab and
// Ctrl+Shift+Tab and swapped with the pages by F6, from every page; the
// print preview's tool bar is walked with Tab and Ctrl+P prints from it.

#include "controls/PrintPreview.h"
#include "operations/GridMenu.h"
#include "support/GuiTestMain.h"
#include "support/WindowTest.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using Pupil = RegisterSchema::Pupil;

namespace {

const Pupil kPetrov = {"Петров", "Иван", "Сергеевич", "01.09.2012", "5А", "Школа 12", "Орёл", "ул. Ленина, 3", "55-12-34"};
const Pupil kAbramova = {"Абрамова", "Анна", "Олеговна", "", "6Б", "Гимназия", "Тверь", "пр. Мира, 7", ""};

// Ctrl+Shift+Tab as the keyboard delivers it.
void ctrlShiftTab()
{
    WindowDriver::key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
}

// Waits for the next modal dialog of the kind, then closes it as Escape
// would; tells whether one came.
class NextModal {
public:
    template <typename Dialog> static NextModal expect()
    {
        NextModal m;
        m.timer_ = std::make_shared<QTimer>();
        m.seen_ = std::make_shared<bool>(false);
        m.timer_->setInterval(20);
        QObject::connect(m.timer_.get(), &QTimer::timeout, [timer = m.timer_.get(), seen = m.seen_] {
            if (auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
                *seen = true;
                timer->stop();
                d->reject();
            }
        });
        m.timer_->start();
        return m;
    }
    bool came() const { return *seen_; }
    ~NextModal()
    {
        if (timer_)
            timer_->stop();
    }

private:
    std::shared_ptr<QTimer> timer_;
    std::shared_ptr<bool> seen_;
};

} // namespace

class KeyboardTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup()
    {
        PrintPreview::setHook({});
        tearDownWindowTest();
    }

    void grid_enteredAndLeftFromEveryPage_data();
    void grid_enteredAndLeftFromEveryPage();
    void ctrlTab_fromCellEditor_leavesWithTextInRow();
    void preview_everyToolBarActionReachedByTab();
    void preview_ctrlPOpensPrintDialog();

private:
    // Opens the print preview of the grid's list and hands it, shown and
    // active, to `look`.
    void inPreview(const std::function<void(QPrintPreviewDialog &)> &look);
};

void KeyboardTest::grid_enteredAndLeftFromEveryPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("before"); // the control before the grid in tab order there
    QTest::newRow("Добавление") << "TabSheet1" << "Edit10";
    QTest::newRow("Удаление") << "TabSheet2" << "DBEdit2";
    QTest::newRow("Поиск") << "TabSheet3" << "RadioButton1";
    QTest::newRow("Сортировка") << "TabSheet4" << "";
}

void KeyboardTest::grid_enteredAndLeftFromEveryPage()
{
    QFETCH(QString, page);
    QFETCH(QString, before);
    openWindowWith({kPetrov, kAbramova});
    window_->choosePage(form_->findChild<QWidget *>(page));
    QTabBar *tabs = form_->PageControl1->tabBar();
    QWidget *previous = before.isEmpty() ? static_cast<QWidget *>(tabs) : form_->findChild<QWidget *>(before);
    QTRY_VERIFY(tabs->hasFocus());

    // F6 from the tabs into the grid; Tab stays there, moving the cell.
    window_->key(Qt::Key_F6);
    QTRY_VERIFY(window_->grid()->hasFocus());
    const QString field = window_->currentField();
    window_->key(Qt::Key_Tab);
    QVERIFY(window_->grid()->hasFocus());
    QVERIFY(window_->currentField() != field);

    // Ctrl+Tab out to the next control, which is the page tabs.
    window_->key(Qt::Key_Tab, Qt::ControlModifier);
    QTRY_VERIFY(tabs->hasFocus());
    QCOMPARE(form_->PageControl1->currentWidget()->objectName(), page);

    // Back in by F6 again, out backwards to the page's last control.
    window_->key(Qt::Key_F6);
    QTRY_VERIFY(window_->grid()->hasFocus());
    ctrlShiftTab();
    QTRY_COMPARE(QApplication::focusWidget(), previous);

    // F6 from a control of the page goes to the grid, and from the grid to
    // the tabs.
    window_->key(Qt::Key_F6);
    QTRY_VERIFY(window_->grid()->hasFocus());
    window_->key(Qt::Key_F6, Qt::ShiftModifier);
    QTRY_VERIFY(tabs->hasFocus());
    QCOMPARE(form_->PageControl1->currentWidget()->objectName(), page);
    // Nothing ran on the way: no sort, no box.
    QCOMPARE(boxes_->texts(), QStringList{});
}

void KeyboardTest::ctrlTab_fromCellEditor_leavesWithTextInRow()
{
    openWindowWith({kPetrov, kAbramova});
    window_->focusGrid();
    QCOMPARE(window_->currentField(), QStringLiteral("Фамилия"));
    window_->type(QStringLiteral("Сидоров"));
    QVERIFY(window_->editing());
    window_->key(Qt::Key_Tab, Qt::ControlModifier);
    QTRY_VERIFY(form_->PageControl1->tabBar()->hasFocus());
    QVERIFY(!window_->editing());
    // The text is in the row, not yet stored, as leaving the grid leaves it.
    QCOMPARE(window_->cell(0, QStringLiteral("Фамилия")), QStringLiteral("Сидоров"));
    QVERIFY(form_->ADOQuery1->isModified());
    QCOMPARE(stored().surnames(), (QStringList{"Петров", "Абрамова"}));
}

void KeyboardTest::inPreview(const std::function<void(QPrintPreviewDialog &)> &look)
{
    openWindowWith({kPetrov, kAbramova});
    bool looked = false;
    PrintPreview::setHook([&](QPrintPreviewDialog &dialog) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        look(dialog);
        looked = true;
    });
    form_->gridMenu->print();
    QVERIFY(looked);
}

void KeyboardTest::preview_everyToolBarActionReachedByTab()
{
    inPreview([](QPrintPreviewDialog &dialog) {
        auto *toolBar = dialog.findChild<QToolBar *>();
        QVERIFY(toolBar);
        // Tab round the dialog until it comes back, from the page view
        // where it starts.
        QVERIFY(qobject_cast<QPrintPreviewWidget *>(QApplication::focusWidget()));
        QList<QWidget *> visited;
        for (int i = 0; i < 60 && !visited.contains(QApplication::focusWidget()); ++i) {
            visited << QApplication::focusWidget();
            WindowDriver::key(Qt::Key_Tab);
        }
        QVERIFY(visited.contains(QApplication::focusWidget()));
        // An entry the bar has no room for is reached by its extension
        // button, which opens a menu of them.
        auto *more = toolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        QStringList unreached;
        QToolButton *landscape = nullptr;
        for (QAction *action : toolBar->actions()) {
            if (action->isSeparator() || !action->isEnabled() || !action->isVisible())
                continue;
            QWidget *w = toolBar->widgetForAction(action);
            const bool reached =
                w->isVisible() ? std::any_of(visited.begin(), visited.end(),
                                             [w](QWidget *v) { return v == w || w->isAncestorOf(v); })
                               : more && visited.contains(more);
            if (!reached)
                unreached << (action->text().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : action->text());
            if (action->text() == QCoreApplication::translate("QPrintPreviewDialog", "Landscape"))
                landscape = qobject_cast<QToolButton *>(w);
        }
        QVERIFY2(unreached.isEmpty(), qPrintable(unreached.join(u", ")));

        // A button reached is worked with Space.
        QVERIFY(landscape);
        while (QApplication::focusWidget() != landscape)
            WindowDriver::key(Qt::Key_Tab);
        WindowDriver::key(Qt::Key_Space);
        QTRY_COMPARE(dialog.findChild<QPrintPreviewWidget *>()->orientation(), QPageLayout::Landscape);
    });
}

void KeyboardTest::preview_ctrlPOpensPrintDialog()
{
    inPreview([](QPrintPreviewDialog &) {
        const NextModal printDialog = NextModal::expect<QPrintDialog>();
        WindowDriver::key(Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(printDialog.came());
    });
}

PUPIL_GUI_TEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"

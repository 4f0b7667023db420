// How the boxes and the page tabs look: a box comes up in the middle of the
// screen with a plain frame and buttons without pictures; the page tabs
// show where the keyboard focus is.

#include "app/Unit1.h"
#include "controls/MessageBoxes.h"
#include "support/GuiTestMain.h"
#include "support/WindowTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QTimer>
#include <QScreen>
#include <QTabBar>
#include <QTest>

namespace {

// What look() copies from a box while it is on the screen, so that the test can check it after the
// box has been hidden. The two centres are in screen coordinates.
struct Seen {
    QPoint centre;
    QPoint screenCentre;
    Qt::WindowFlags flags;
    QStringList buttonsWithIcons;
};

// Shows the next box as the program would, looks at it, and answers it.
Seen look(const std::function<void()> &open)
{
    // Filled in by the hook through a reference, which works because the hook runs inside open().
    // If the box is not exposed in time, the fields keep their defaults.
    Seen seen;
    MessageBoxes::setHook([&](QMessageBox &box) {
        box.show();
        if (!QTest::qWaitForWindowExposed(&box))
            return QMessageBox::NoButton;
        seen.centre = box.frameGeometry().center();
        seen.screenCentre = box.screen()->availableGeometry().center();
        seen.flags = box.windowFlags();
        for (QAbstractButton *b : box.buttons())
            if (!b->icon().isNull())
                seen.buttonsWithIcons << b->text();
        box.hide();
        // The box is answered with its default button, as Enter would answer it.
        return box.standardButton(box.defaultButton());
    });
    open();
    // The hook holds a reference to the local `seen`, so it must be gone before this function
    // returns.
    MessageBoxes::setHook({});
    return seen;
}

// A desktop style that shows pictures on the buttons of every dialog.
class PicturesOnButtons : public QProxyStyle {
public:
    PicturesOnButtons() : QProxyStyle(QStringLiteral("fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // The one hint that is forced; the rest are left to Fusion.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

class LooksTest : public QObject, public WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }
    void box_centredPlainNoButtonPictures_data();
    void box_centredPlainNoButtonPictures();
    void informationBox_wrapsToHalfTheScreen_okCentred_data();
    void informationBox_wrapsToHalfTheScreen_okCentred();
    void qtDialogs_buttonsWithoutPictures();
    void pageTabs_showTheFocus();
};

void LooksTest::box_centredPlainNoButtonPictures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("information") << "information";
    QTest::newRow("error") << "error";
    QTest::newRow("question") << "question";
    // This kind has no branch of its own in the test: it falls to the last else, which calls
    // confirmDelete.
    QTest::newRow("delete confirmation") << "confirm";
}

void LooksTest::box_centredPlainNoButtonPictures()
{
    QFETCH(QString, kind);
    // Over a window that stands elsewhere: the box still comes up in the
    // middle of the screen.
    QWidget owner;
    // The centre asked for is about (109, 84), so a box centred over its owner instead of the
    // screen would be found out.
    owner.setGeometry(10, 10, 200, 150);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const Seen seen = look([&] {
        if (kind == u"information")
            MessageBoxes::information(QStringLiteral("Сортировка по фамилии выполнена."), &owner);
        else if (kind == u"error")
            MessageBoxes::error(QStringLiteral("Файл «База.mdb» не найден"), &owner, QStringLiteral("details"));
        else if (kind == u"question")
            MessageBoxes::question(QStringLiteral("Перенести учеников?"), &owner);
        else
            MessageBoxes::confirmDelete(&owner);
    });
    // The two pixels are for x and y together and absorb the rounding of center(): a box at (401,
    // 301) passes against (400, 300), one at (402, 301) does not.
    QVERIFY2((seen.centre - seen.screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box at %1,%2").arg(seen.centre.x()).arg(seen.centre.y())));
    QVERIFY(!(seen.flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(seen.flags & Qt::WindowMaximizeButtonHint));
    // Fails as well when the box was never looked at, since the flags are then still empty; the
    // two checks above would pass in that case.
    QVERIFY(seen.flags & Qt::WindowCloseButtonHint);
    QCOMPARE(seen.buttonsWithIcons, QStringList());
}

void LooksTest::informationBox_wrapsToHalfTheScreen_okCentred_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("one line") << "Сортировка по фамилии выполнена." << false;
    QStringList words;
    for (int i = 0; i < 40; ++i)
        words << QStringLiteral("Ученик №%1 переведён в другую школу;").arg(i + 1);
    // One paragraph of some 1,470 characters without a line break, so the lines counted in the
    // test come from the box's own wrapping.
    QTest::newRow("wrapped") << words.join(u' ') << true;
}

void LooksTest::informationBox_wrapsToHalfTheScreen_okCentred()
{
    QFETCH(QString, text);
    QFETCH(bool, wraps);
    QWidget owner;
    owner.setGeometry(10, 10, 200, 150);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // The box as the program shows it, answered by a click once it is up.
    MessageBoxes::setHook({});
    QRect box, label, ok, screen;
    int lineHeight = 0;
    QStringList lines;
    // Queued before the box is opened, because information() returns only once the box is
    // answered; the timer fires in the event loop that runs meanwhile.
    QTimer::singleShot(0, &owner, [&] {
        auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        auto *l = shown->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(l);
        // The frame is in screen coordinates, while the label and the button below are mapped into
        // the box's own.
        box = shown->frameGeometry();
        label = QRect(l->mapTo(shown, QPoint(0, 0)), l->size());
        lineHeight = l->fontMetrics().lineSpacing();
        QAbstractButton *b = shown->buttons().value(0);
        ok = QRect(b->mapTo(shown, QPoint(0, 0)), b->size());
        screen = shown->screen()->availableGeometry();
        // Comes last: the click closes the box, and everything has to be measured while it is
        // still up.
        QTest::mouseClick(b, Qt::LeftButton);
    });
    MessageBoxes::information(text, &owner);
    // A default QRect is not valid, so this fails if the timer's function stopped before
    // measuring.
    QVERIFY(box.isValid());
    QVERIFY2((box.center() - screen.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box centred at %1,%2").arg(box.center().x()).arg(box.center().y())));
    // The button's position counts from the box's left edge, so it is held against half the width,
    // not against box.center(): in a box 400 wide its centre may lie from 198 to 202.
    QVERIFY2(qAbs(ok.center().x() - box.width() / 2) <= 2,
             qPrintable(QStringLiteral("OK at %1 in a box %2 wide").arg(ok.center().x()).arg(box.width())));
    QVERIFY(ok.top() >= label.bottom());
    QVERIFY2(label.width() <= screen.width() / 2, qPrintable(QString::number(label.width())));
    if (wraps) {
        // Long text must also use the width it is allowed: on a screen 800 wide the label has to
        // be 371 to 400 wide.
        QVERIFY2(label.width() > screen.width() / 2 - 30, qPrintable(QString::number(label.width())));
        QVERIFY(label.height() >= 3 * lineHeight);
    } else {
        // Less than two line heights leaves room for margins but not for a second line.
        QVERIFY(label.height() < 2 * lineHeight);
    }
}

void LooksTest::qtDialogs_buttonsWithoutPictures()
{
    // On a desktop whose theme puts pictures on dialog buttons (as most
    // do, unlike the offscreen platform's).
    auto *program = qobject_cast<QProxyStyle *>(QApplication::style());
    QVERIFY2(program, "the program's style does not decide the buttons' pictures");
    // Remembered by name, because setBaseStyle() takes over the new style and disposes of the one
    // it owned; the guard below makes a fresh one.
    const QString before = program->baseStyle()->name();
    program->setBaseStyle(new PicturesOnButtons);
    // Runs on an early return from a failed check too, and after the dialogs declared below it are
    // destroyed.
    const auto restore = qScopeGuard([&] { program->setBaseStyle(QStyleFactory::create(before)); });
    QFileDialog files;
    // A native dialog would have no Qt buttons to look through.
    files.setOption(QFileDialog::DontUseNativeDialog);
    QPrinter printer;
    QPrintPreviewDialog preview(&printer);
    QPrintDialog print(&printer);
    for (QDialog *dialog : std::initializer_list<QDialog *>{&files, &preview, &print}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QStringList withIcons;
        // Only push buttons count, since tool buttons, such as those of the preview's tool bar,
        // carry pictures by design. They are read before hide(), after which isVisible() would be
        // false for them all.
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
            if (qobject_cast<QPushButton *>(b) && b->isVisible() && !b->icon().isNull())
                withIcons << b->text();
        dialog->hide();
        QCOMPARE(withIcons, QStringList());
    }
}

void LooksTest::pageTabs_showTheFocus()
{
    openWindowWithMadeUp(3);
    QTabBar *tabs = form_->PageControl1->tabBar();
    QTRY_VERIFY(tabs->hasFocus());
    const QImage focused = tabs->grab().toImage();
    form_->DBGrid1->setFocus(Qt::OtherFocusReason);
    // The grab paints the tabs as they are at that moment, so the focus must have left before the
    // second picture is taken.
    QTRY_VERIFY(!tabs->hasFocus());
    const QImage unfocused = tabs->grab().toImage();
    QVERIFY2(focused != unfocused, "the tabs look the same with and without the focus");
}

PUPIL_GUI_TEST_MAIN(LooksTest)
#include "tst_looks.moc"

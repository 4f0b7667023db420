// How the boxes and the page tabs look: a box comes up in the middle of the
// screen with a plain frame and buttons without pictures; the page tabs
// show where the keyboard focus is.

#include "app/Unit1.h"
#include "controls/MessageBoxes.h"
#include "support/GuiTestMain.h"
#include "support/WindowTest.h"

#include <QAbstractButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>

namespace {

struct Seen {
    QPoint centre;
    QPoint screenCentre;
    Qt::WindowFlags flags;
    QStringList buttonsWithIcons;
};

// Shows the next box as the program would, looks at it, and answers it.
Seen look(const std::function<void()> &open)
{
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
        return box.standardButton(box.defaultButton());
    });
    open();
    MessageBoxes::setHook({});
    return seen;
}

} // namespace

class LooksTest : public QObject, public WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }
    void box_centredPlainNoButtonPictures_data();
    void box_centredPlainNoButtonPictures();
    void pageTabs_showTheFocus();
};

void LooksTest::box_centredPlainNoButtonPictures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("information") << "information";
    QTest::newRow("error") << "error";
    QTest::newRow("question") << "question";
    QTest::newRow("delete confirmation") << "confirm";
}

void LooksTest::box_centredPlainNoButtonPictures()
{
    QFETCH(QString, kind);
    // Over a window that stands elsewhere: the box still comes up in the
    // middle of the screen.
    QWidget owner;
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
    QVERIFY2((seen.centre - seen.screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box at %1,%2").arg(seen.centre.x()).arg(seen.centre.y())));
    QVERIFY(!(seen.flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(seen.flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(seen.flags & Qt::WindowCloseButtonHint);
    QCOMPARE(seen.buttonsWithIcons, QStringList());
}

void LooksTest::pageTabs_showTheFocus()
{
    openWindowWithMadeUp(3);
    QTabBar *tabs = form_->PageControl1->tabBar();
    QTRY_VERIFY(tabs->hasFocus());
    const QImage focused = tabs->grab().toImage();
    form_->DBGrid1->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(!tabs->hasFocus());
    const QImage unfocused = tabs->grab().toImage();
    QVERIFY2(focused != unfocused, "the tabs look the same with and without the focus");
}

PUPIL_GUI_TEST_MAIN(LooksTest)
#include "tst_looks.moc"

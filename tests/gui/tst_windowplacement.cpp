// Where the main window comes up. At 100 % it stands at its stored place,
// on any screen; on a scaled desktop (QT_SCALE_FACTOR) it is moved onto
// the screen so that all of it can be seen, and made smaller only where the
// screen is smaller than the window.
//
// The same test runs once per desktop: on Qt's own offscreen screen, and on
// a 1920 × 1080 one (PUPIL_TEST_SCREEN) at 100 %, 150 % and 200 %.

#include "app/Application.h"
#include "controls/WindowPlacement.h"
#include "support/WindowTest.h"

#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

double scaleFactor()
{
    bool ok = false;
    const double f = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? f : 1.0;
}

} // namespace

class WindowPlacementTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void fitted_data();
    void fitted();
    void window_storedPlaceAtHundredFittedWhenScaled();
};

void WindowPlacementTest::fitted_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    const QRect screen(0, 0, 1280, 720);
    QTest::newRow("fits: unchanged") << QRect(245, 214, 1000, 500) << screen << QRect(245, 214, 1000, 500);
    QTest::newRow("off the right and bottom: moved back")
        << QRect(245, 214, 1142, 656) << screen << QRect(138, 64, 1142, 656);
    QTest::newRow("off the left and top: moved in") << QRect(-30, -10, 400, 300) << screen << QRect(0, 0, 400, 300);
    QTest::newRow("panel at the top: below it")
        << QRect(245, 10, 1142, 656) << QRect(0, 40, 1280, 680) << QRect(138, 40, 1142, 656);
    QTest::newRow("wider than the screen: as wide, at its left")
        << QRect(245, 10, 1142, 656) << QRect(0, 0, 960, 1080) << QRect(0, 10, 960, 656);
    QTest::newRow("larger than the screen: the screen's area")
        << QRect(245, 214, 1142, 656) << QRect(0, 0, 960, 540) << QRect(0, 0, 960, 540);
    QTest::newRow("second screen: onto it")
        << QRect(2100, 214, 1142, 656) << QRect(1920, 0, 1280, 720) << QRect(2058, 64, 1142, 656);
}

void WindowPlacementTest::fitted()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(WindowPlacement::fitted(frame, available), expected);
}

void WindowPlacementTest::window_storedPlaceAtHundredFittedWhenScaled()
{
    wd_->makeRegister(3);
    openWindow();
    TForm1 &form = *form_;
    const QRect available = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    if (qFuzzyCompare(scaleFactor(), 1.0)) {
        // Exactly as stored, whether the screen holds it or not.
        QCOMPARE(frame.topLeft(), QPoint(245, 214));
        QCOMPARE(form.size(), QSize(1126, 618));
        return;
    }
    QCOMPARE(form.screen()->devicePixelRatio(), scaleFactor());
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("window %1,%2 %3×%4 on %5×%6")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())
                                                       .arg(available.width())
                                                       .arg(available.height())));
    // Smaller only where the screen is: the stored size where it fits.
    if (available.width() >= 1142 && available.height() >= 656)
        QCOMPARE(form.size(), QSize(1126, 618));
    else
        QVERIFY(form.width() < 1126 || form.height() < 618);
    // The pages keep their height at the bottom, the grid the rest.
    QCOMPARE(form.PageControl1->height(), 193);
    QCOMPARE(form.PageControl1->geometry().bottom(), form.height() - 1);
}

// The desktop is chosen before the application starts: a screen of the
// size PUPIL_TEST_SCREEN gives, or Qt's own offscreen one.
int main(int argc, char **argv)
{
    QTemporaryDir config;
    const QString size = qEnvironmentVariable("PUPIL_TEST_SCREEN");
    if (!size.isEmpty()) {
        const QStringList wh = size.split(u'x');
        QFile file(config.filePath(QStringLiteral("screens.json")));
        if (wh.size() != 2 || !file.open(QIODevice::WriteOnly))
            return 2;
        file.write(QStringLiteral(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": %1, "height": %2,)"
                                  R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(wh[0], wh[1])
                       .toUtf8());
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.fileName().toLocal8Bit());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    WindowPlacementTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_windowplacement.moc"

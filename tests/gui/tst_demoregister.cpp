// The way in the README starts: `pupil-register --new-register --demo 25`
// run from a terminal in an empty folder, then the window opened there on
// the register it made.

#include "data/files/PupilGenerator.h"
#include "data/schema/RegisterSchema.h"
#include "support/GuiTestMain.h"
#include "support/ProgramRun.h"
#include "support/WindowTest.h"

#include <QDir>

class DemoRegisterTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void demoRegister_madeThenShownInWindow();
};

void DemoRegisterTest::demoRegister_madeThenShownInWindow()
{
    const ProgramRun run = ProgramRun::of(wd_->path(), {"--new-register", "--demo", "25"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringList{QStringLiteral("Создан реестр %1 (учеников: 25).")
                                      .arg(QDir::toNativeSeparators(wd_->registerPath()))});

    openWindow();
    QVERIFY(boxes_->boxes().isEmpty());
    QStringList numbers;
    for (int n = 1; n <= 25; ++n)
        numbers << QString::number(n);
    QCOMPARE(window_->shown(), numbers);
    QCOMPARE(window_->currentRow(), 0);
    // The pupils are the demo's made-up ones, in the order they were made.
    PupilGenerator made;
    for (int row = 0; row < 25; ++row) {
        const RegisterSchema::Pupil pupil = made.next();
        QStringList cells;
        for (const RegisterSchema::Column &c : RegisterSchema::typedColumns())
            cells << window_->cell(row, c.name);
        QCOMPARE(cells, QStringList(pupil.begin(), pupil.end()));
    }
}

PUPIL_GUI_TEST_MAIN(DemoRegisterTest)
#include "tst_demoregister.moc"

// A desk adding pupils, killed outright (as by a power cut of the program,
// SIGKILL) at random moments: the register file stays whole, and every add
// the desk saw through, the view reopened on it, is in the file.

#include "support/OtherProgram.h"
#include "support/WorkDir.h"

#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <set>

class AddCrashTest : public QObject {
    Q_OBJECT

private slots:
    void killedAtRandomMoments_fileWholeEveryAddSeenThroughKept();
};

void AddCrashTest::killedAtRandomMoments_fileWholeEveryAddSeenThroughKept()
{
    WorkDir wd;
    wd.makeRegister(30);
    // The moments come from the clock, or from PUPIL_TEST_SEED to replay a
    // failed run; the seed is printed either way.
    bool given = false;
    quint32 seed = qEnvironmentVariable("PUPIL_TEST_SEED").toUInt(&given);
    if (!given)
        seed = quint32(QDateTime::currentMSecsSinceEpoch());
    qInfo("seed %u (PUPIL_TEST_SEED=%u replays this run)", seed, seed);
    QRandomGenerator random(seed);
    std::set<qint64> seen;
    for (int round = 1; round <= 8; ++round) {
        const QString where = QStringLiteral("seed %1, round %2").arg(seed).arg(round);
        QProcess desk;
        desk.setWorkingDirectory(wd.path());
        desk.start(QStringLiteral(PUPIL_ADD_LOOP), {QString::number(round * 100000)});
        QVERIFY2(desk.waitForStarted(), qPrintable(where));
        const int delayMs = random.bounded(30, 400);
        QThread::msleep(delayMs);
        QVERIFY2(desk.state() == QProcess::Running, qPrintable(where + QString::fromUtf8(desk.readAllStandardError())));
        desk.kill();
        QVERIFY(desk.waitForFinished());
        QCOMPARE(desk.exitStatus(), QProcess::CrashExit);
        // Whole lines only: the kill may come in the middle of one.
        QList<QByteArray> lines = desk.readAllStandardOutput().split('\n');
        lines.removeLast();
        std::set<qint64> roundSeen;
        for (const QByteArray &line : lines)
            roundSeen.insert(line.toLongLong());

        OtherProgram db(wd.registerPath());
        QCOMPARE(db.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
        std::set<qint64> inFile;
        for (const QVariantList &row :
             db.rows(QStringLiteral("select substr(Адрес, 14) from BD where Адрес like 'добавление № %'")))
            inFile.insert(row.first().toLongLong());
        for (const qint64 n : roundSeen)
            QVERIFY2(inFile.count(n), qPrintable(QStringLiteral("%1, %2 ms: add %3 seen through, not in the file")
                                                     .arg(where)
                                                     .arg(delayMs)
                                                     .arg(n)));
        seen.insert(roundSeen.begin(), roundSeen.end());
        // Nothing before the round's adds went missing either.
        for (const qint64 n : seen)
            QVERIFY2(inFile.count(n), qPrintable(QStringLiteral("%1: add %2 lost").arg(where).arg(n)));
    }
    QVERIFY2(!seen.empty(), "no add was seen through in any round: the kills came too early");
}

QTEST_GUILESS_MAIN(AddCrashTest)
#include "tst_addcrash.moc"

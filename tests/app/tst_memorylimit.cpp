// pupil-register --export run under a limit of the memory the process may
// address, as some sites set for a desktop session: a register that does
// not fit is refused in Russian with exit code 1, never an abort, and one
// that fits a few times over is written.

#include "support/TestRegister.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <memory>

class MemoryLimitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void export_underLimit_writtenOrRefusedInRussian_data();
    void export_underLimit_writtenOrRefusedInRussian();

private:
    std::unique_ptr<TestRegister> few_, many_;
};

void MemoryLimitTest::initTestCase()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer sets aside terabytes of addresses: no limit leaves it room");
#endif
    few_ = std::make_unique<TestRegister>();
    many_ = std::make_unique<TestRegister>();
    QVERIFY(few_->isValid() && many_->isValid());
    few_->fill(1000);
    many_->fill(300000);
}

void MemoryLimitTest::export_underLimit_writtenOrRefusedInRussian_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("limitMb");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // What the program itself needs, its libraries loaded, fits in 120 MB;
    // 300,000 pupils read in parts need some 380 MB of addresses.
    QTest::newRow("1,000 pupils in 120 MB") << false << 120 << 0 << QStringLiteral("Записано учеников: 1000");
    QTest::newRow("300,000 pupils in 120 MB") << true << 120 << 1 << QStringLiteral("Не хватило памяти");
    QTest::newRow("300,000 pupils in 1 GB") << true << 1024 << 0 << QStringLiteral("Записано учеников: 300000");
}

void MemoryLimitTest::export_underLimit_writtenOrRefusedInRussian()
{
    QFETCH(bool, large);
    QFETCH(int, limitMb);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QString folder = QFileInfo((large ? many_ : few_)->connectionString()).absolutePath();
    const QString list = folder + QStringLiteral("/список.csv");
    QFile::remove(list);
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("ulimit -v %1; exec \"$@\"").arg(limitMb * 1024),
                                     QStringLiteral("bash"), QStringLiteral(PUPIL_EXECUTABLE),
                                     QStringLiteral("--export"), list});
    QVERIFY(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, qPrintable(QString::number(p.exitCode()) + u' ' + err));
    QVERIFY2((exitCode ? err : out).startsWith(said), qPrintable(out + err));
    QCOMPARE(QFile::exists(list), exitCode == 0);
}

QTEST_GUILESS_MAIN(MemoryLimitTest)
#include "tst_memorylimit.moc"

// Which backups of a register are kept: the 10 newest, and the newest of
// each of the last 12 months; the rest go, from the folder too. A backup
// made while another program keeps writing the register ends, whole.

#include "data/files/BackupKeeping.h"
#include "data/schema/DbError.h"
#include "data/files/Backups.h"
#include "data/files/PupilGenerator.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "support/OtherProgram.h"
#include "support/TestPlatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <sqlite3.h>
#include <thread>

namespace {

// Text that does not fit the format gives an invalid QDateTime rather than an error, so months and
// days in the rows need their leading zeros.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

// The keeping rule is tried twice: in kept() as a plain function over times, with no files, and in
// the prune test on real backups in a folder.
class BackupsTest : public QObject {
    Q_OBJECT

private slots:
    void kept_data();
    void kept();
    void prune_removesFromFolderWhatTheRuleLetsGo();
    void whileAnotherProgramWrites_backupEndsWhole();
    void cleanUp_removesOnlyWhatItsOwnCopiesLeft_data();
    void cleanUp_removesOnlyWhatItsOwnCopiesLeft();
};

void BackupsTest::kept_data()
{
    QTest::addColumn<QStringList>("made");
    QTest::addColumn<QStringList>("keptOnes");
    // Both ends are included, and the day is padded to two digits: days(1, 10) runs from
    // "2026-12-01 09:00" to "2026-12-10 09:00".
    const auto days = [](int from, int to) {
        QStringList out;
        for (int d = from; d <= to; ++d)
            out << QStringLiteral("2026-12-%1 09:00").arg(d, 2, 10, QLatin1Char('0'));
        return out;
    };
    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("ten: all kept") << days(1, 10) << days(1, 10);
    // The newest of December, the 12th, is already among the ten, so the monthly rule saves
    // nothing more and the 1st and 2nd go.
    QTest::newRow("twelve this month: the ten newest") << days(1, 12) << days(3, 12);
    // The ten December days use up the ten newest, so an older one stays only as the newest of its
    // month: 20 November over the 5th, 31 January over the 1st.
    QTest::newRow("the newest of each month, the older of a month go")
        << (days(10, 19) + QStringList{"2026-11-05 09:00", "2026-11-20 09:00", "2026-01-01 09:00", "2026-01-31 18:00"})
        << (days(10, 19) + QStringList{"2026-11-20 09:00", "2026-01-31 18:00"});
    // Months are calendar months, the current one included: seen from 21 December 2026 they run
    // from January to December 2026. A backup of 2025-12-31 23:59 is less than a year old and
    // still goes.
    QTest::newRow("twelve months back and no further")
        << (days(10, 19) + QStringList{"2026-01-15 09:00", "2025-12-31 23:59", "2025-06-01 09:00"})
        << (days(10, 19) + QStringList{"2026-01-15 09:00"});
    QTest::newRow("few backups, years apart: the ten newest whatever their age")
        << QStringList{"2019-03-01 10:00", "2021-05-01 10:00", "2026-12-20 10:00"}
        << QStringList{"2019-03-01 10:00", "2021-05-01 10:00", "2026-12-20 10:00"};
    QTest::newRow("in any order") << QStringList{"2026-12-05 09:00", "2026-12-01 09:00", "2026-12-03 09:00"}
                                  << QStringList{"2026-12-05 09:00", "2026-12-01 09:00", "2026-12-03 09:00"};
}

void BackupsTest::kept()
{
    QFETCH(QStringList, made);
    QFETCH(QStringList, keptOnes);
    std::vector<QDateTime> times;
    for (const QString &m : made)
        times.push_back(at(m.toLatin1().constData()));
    // The present is fixed, later than every time in the rows, so the result does not depend on
    // the day the test runs. The answer has one flag for each time, in the order given, which is
    // how keep[i] is matched to made[i] below.
    const std::vector<bool> keep = BackupKeeping::kept(times, at("2026-12-21 12:00"));
    QStringList got;
    for (qsizetype i = 0; i < made.size(); ++i)
        if (keep[std::size_t(i)])
            got << made[i];
    got.sort();
    keptOnes.sort();
    QCOMPARE(got, keptOnes);
}

void BackupsTest::prune_removesFromFolderWhatTheRuleLetsGo()
{
    QTemporaryDir dir;
    const QString reg = dir.filePath(QStringLiteral("База.mdb"));
    SqliteEngine::createRegister(reg);
    // Twelve backups this month and one of last year's November.
    for (int d = 1; d <= 12; ++d)
        Backups::make(reg, QDateTime(QDate(2026, 12, d), QTime(9, 30)));
    // The thirteenth newest, and outside January to December 2026, so neither half of the rule
    // keeps it.
    Backups::make(reg, QDateTime(QDate(2025, 11, 3), QTime(9, 30)));
    // Files of others in the folder are never touched.
    QFile other(Backups::folderOf(reg) + QStringLiteral("/заметки.txt"));
    // Opening creates the file but not its folder, so this must come after the first backup, which
    // makes the folder.
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();

    const QStringList removed = Backups::prune(reg, QDateTime(QDate(2026, 12, 21), QTime(12, 0)));
    // The names removed are reported newest first.
    QCOMPARE(removed, (QStringList{"База 2026-12-02 09-30.mdb", "База 2026-12-01 09-30.mdb", "База 2025-11-03 09-30.mdb"}));
    QStringList left = QDir(Backups::folderOf(reg)).entryList(QDir::Files);
    // Thirteen backups less three removed, plus the notes file.
    QCOMPARE(left.size(), 11);
    QVERIFY(left.contains(QStringLiteral("заметки.txt")));
    QCOMPARE(Backups::list(reg).size(), std::size_t(10));
    QCOMPARE(Backups::list(reg).front().made, QDateTime(QDate(2026, 12, 12), QTime(9, 30)));
}

void BackupsTest::whileAnotherProgramWrites_backupEndsWhole()
{
    QTemporaryDir dir;
    const QString reg = dir.filePath(QStringLiteral("База.mdb"));
    SqliteEngine::createRegister(reg);
    {
        // The block closes this connection before the writer and the copy begin.
        SqliteEngine e(reg);
        PupilGenerator::fill(e, 60000);
    }
    // Every commit of the other program makes the copy begin again.
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    // A program that waits for the lock and commits in every pause the copy
    // leaves it.
    std::thread writer([&] {
        sqlite3 *db = nullptr;
        sqlite3_open(reg.toUtf8().constData(), &db);
        // Waits up to five seconds for a lock instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        // Commits do not wait for the disk, so more of them fall within the copy.
        sqlite3_exec(db, "pragma synchronous = off", nullptr, nullptr, nullptr);
        while (!done)
            if (sqlite3_exec(db, "insert into BD (Фамилия) values ('Пишущий')", nullptr, nullptr, nullptr) == SQLITE_OK)
                ++written;
        sqlite3_close(db);
    });
    QString made;
    try {
        made = Backups::make(reg, QDateTime::currentDateTime()).path;
    } catch (const DbError &e) {
        // The writer loops until done is set, so the flag must come before join(), or join() would
        // never return. QFAIL returns from the function, and a std::thread destroyed while still
        // joinable ends the whole process.
        done = true;
        writer.join();
        QFAIL(qPrintable(e.text()));
    }
    done = true;
    writer.join();
    // Without a single commit during the run the test would prove nothing.
    QVERIFY(written > 0);
    OtherProgram copy(made);
    QCOMPARE(copy.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    const int pupils = copy.value(QStringLiteral("select count(*) from BD")).toInt();
    // The copy shows the register at some moment of the writing: with 5 rows written, anything
    // from 60000 to 60005 pupils is right.
    QVERIFY(pupils >= 60000 && pupils <= 60000 + written);
}

void BackupsTest::cleanUp_removesOnlyWhatItsOwnCopiesLeft_data()
{
    QTest::addColumn<bool>("throughALink");
    QTest::newRow("the backups' own folder") << false;
    QTest::newRow("the folder a link to another") << true;
}

void BackupsTest::cleanUp_removesOnlyWhatItsOwnCopiesLeft()
{
    QFETCH(bool, throughALink);
    QTemporaryDir dir, elsewhere;
    const QString reg = dir.filePath(QStringLiteral("База.mdb"));
    SqliteEngine::createRegister(reg);
    const QString folder = Backups::folderOf(reg);
    // Where the files really lie; with a link, the backups' folder is only a name for this one.
    const QString holds = throughALink ? elsewhere.path() : folder;
    if (throughALink)
        QVERIFY(QFile::link(elsewhere.path(), folder));
    else
        QVERIFY(QDir().mkdir(folder));
    TestPlatform::setMode(holds, 0700);
    // What a copy of this register killed midway leaves, beside files that
    // merely look hidden: the user's own, another register's, another
    // user's.
    const QString left = QStringLiteral(".База 2026-12-01 08-00.mdb.AbC123");
    // Each differs from a leftover in some part of its name: the second only in the register's
    // name, the third in having no date and time.
    QStringList others = {QStringLiteral(".bashrc.backup"), QStringLiteral(".Другой 2026-12-01 08-00.mdb.AbC123"),
                          QStringLiteral(".База.mdb.AbC123"), QStringLiteral(".notes.txt.XyZ789")};
    for (const QString &name : QStringList{left} + others) {
        QFile f(holds + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Only root can give a file to another user, so this case is left out otherwise. The name fits
    // the pattern in full, which leaves the owner as the only difference.
    if (TestPlatform::runsAsRoot()) {
        const QString theirs = QStringLiteral(".База 2026-12-02 08-00.mdb.QwE456");
        QFile f(holds + u'/' + theirs);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(TestPlatform::setOwner(f.fileName(), TestPlatform::kNobodyIds));
        others << theirs;
    }
    const QStringList removed = Backups::removeLeftovers(reg);
    // The names begin with a dot, and without QDir::Hidden they would not be listed at all.
    const QStringList there = QDir(holds).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : others)
        QVERIFY2(there.contains(name), qPrintable(name));
    // Behind a link nothing is removed, not even a file that would go from the register's own
    // folder.
    if (throughALink) {
        QVERIFY(removed.isEmpty());
        QVERIFY(there.contains(left));
    } else {
        QCOMPARE(removed, QStringList{left});
        QVERIFY(!there.contains(left));
    }
}

QTEST_GUILESS_MAIN(BackupsTest)
#include "tst_backups.moc"

// The name the Access file is kept under when its pupils are carried over:
// never one that a file, a folder or a link already has.

#include "app/AccessOffer.h"
#include "support/WorkDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Each row fills a fresh work folder with files, folders and dangling links, then compares what
// Startup::keptAccessName() returns with the expected name. The entries are made by relative name,
// so WorkDir comes first and they land in the current directory.
class AccessNameTest : public QObject {
    Q_OBJECT

private slots:
    void keptName_data();
    void keptName();
};

void AccessNameTest::keptName_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("brokenLinks");
    QTest::addColumn<QString>("kept");
    QTest::newRow("nothing there") << QStringList{} << QStringList{} << QStringList{} << "База (Access).mdb";
    QTest::newRow("the first name taken")
        << QStringList{"База (Access).mdb"} << QStringList{} << QStringList{} << "База (Access 2).mdb";
    // Numbers 1 and 3 are taken here, so the lowest free one, 2, is expected and not 4.
    QTest::newRow("a gap is used")
        << QStringList{"База (Access).mdb", "База (Access 3).mdb"} << QStringList{} << QStringList{}
        << "База (Access 2).mdb";
    QTest::newRow("a folder takes a name")
        << QStringList{} << QStringList{"База (Access).mdb"} << QStringList{} << "База (Access 2).mdb";
    // QFile::exists() follows links and answers false for this one, though its name is taken.
    QTest::newRow("a link to nowhere takes a name")
        << QStringList{} << QStringList{} << QStringList{"База (Access).mdb"} << "База (Access 2).mdb";
    // This row needs a file system that tells letter case apart.
    QTest::newRow("another case is another name")
        << QStringList{"база (access).mdb"} << QStringList{} << QStringList{} << "База (Access).mdb";
}

void AccessNameTest::keptName()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, brokenLinks);
    QFETCH(QString, kept);
    WorkDir wd;
    for (const QString &f : files) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    for (const QString &d : folders)
        QVERIFY(QDir().mkdir(d));
    // The target comes first in QFile::link(); "nowhere" is never created, so the link stays
    // dangling.
    for (const QString &l : brokenLinks)
        QVERIFY(QFile::link(QStringLiteral("nowhere"), l));
    QCOMPARE(Startup::keptAccessName(), kept);
}

QTEST_GUILESS_MAIN(AccessNameTest)
#include "tst_accessname.moc"

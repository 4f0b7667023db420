// A server's password the engine was given lives no longer than it is
// needed: overwritten where it lies when the server refuses it and when
// the engine ends, so that no core file or swapped-out page carries it.

#include "data/schema/DbError.h"
#include "data/engines/postgres/PgEngine.h"
#include "support/TestRegister.h"
#include "platform/NativePath.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The test server's password, from the password file that lets the tests
// in without asking.
QString serverPassword()
{
    QFile pass(qEnvironmentVariable("PGPASSFILE"));
    if (!pass.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(pass.readLine().trimmed()).section(u':', 4);
}

// What is left of a text whose characters were overwritten: as many NULs.
bool overwritten(const QString &text, qsizetype size)
{
    return text.size() == size && text.count(QChar(0)) == size;
}

} // namespace

class PgPasswordTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(TestRegister::onPostgres(), "this test is for a PostgreSQL register"); }
    void password_overwrittenWhenRefusedAndAtTheEnd();
};

void PgPasswordTest::password_overwrittenWhenRefusedAndAtTheEnd()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    const QString right = serverPassword();
    QVERIFY2(!right.isEmpty(), "PGPASSFILE gives no password for the test server");
    // From here on nothing configured gives the password: the engine asks.
    const QByteArray passFile = qgetenv("PGPASSFILE");
    QTemporaryDir dir;
    QFile empty(dir.filePath(QStringLiteral("pgpass")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    empty.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("PGPASSFILE", Platform::encodedName(empty.fileName()));

    // The answers as a dialog's field hands them over: the engine's copy
    // shares the characters with the one kept here.
    QString wrongAnswer = QStringLiteral("not-") + right;
    QString rightAnswer = QString(right.constData(), right.size());
    const qsizetype wrongSize = wrongAnswer.size(), rightSize = rightAnswer.size();
    int asked = 0;
    {
        PgEngine engine(reg.connectionString(), [&](const QString &) -> std::optional<QString> {
            return ++asked == 1 ? wrongAnswer : rightAnswer;
        });
        QVERIFY_THROWS_EXCEPTION(DbError, engine.connect());
        QVERIFY2(overwritten(wrongAnswer, wrongSize), "a refused password stays in memory");
        engine.connect();
        QCOMPARE(asked, 2);
        QCOMPARE(rightAnswer, right);
    }
    qputenv("PGPASSFILE", passFile);
    QVERIFY2(overwritten(rightAnswer, rightSize), "the password stays in memory after the engine ended");
}

QTEST_GUILESS_MAIN(PgPasswordTest)
#include "tst_pgpassword.moc"

// Logging in to a register on a PostgreSQL server that asks for a password
// nothing configured: the masked dialog, and the password never shown.

#include "app/Unit1.h"
#include "controls/PasswordPrompt.h"
#include "data/view/Connection.h"
#include "data/view/RecordView.h"
#include "support/BoxRecorder.h"
#include "support/GuiTestMain.h"
#include "support/TestRegister.h"

#include <QFile>

namespace {

// The test server's password, from the pgpass file the test script wrote.
QString serverPassword()
{
    QFile f(qEnvironmentVariable("PGPASSFILE"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine()).trimmed().section(u':', 4);
}

// Hides the pgpass file from libpq for as long as it lives.
struct NoConfiguredPassword {
    NoConfiguredPassword() : saved(qgetenv("PGPASSFILE")) { qputenv("PGPASSFILE", "/nonexistent"); }
    ~NoConfiguredPassword() { qputenv("PGPASSFILE", saved); }
    QByteArray saved;
};

} // namespace

class PgLoginTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void passwordAsked_maskedAndUsed();
    void wrongPassword_reportedWithoutIt();
    void declined_reportedAndWindowStillUp();
    void serverNotRunning_russianTextServersWordsInDetails();
};

void PgLoginTest::initTestCase()
{
    QVERIFY2(TestRegister::onPostgres(), "this test is for a PostgreSQL register");
    QVERIFY2(!serverPassword().isEmpty(), "PGPASSFILE names no password of the test server");
}

void PgLoginTest::passwordAsked_maskedAndUsed()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(3);
    const QString password = serverPassword();
    NoConfiguredPassword hidden;
    QList<PasswordPrompt::Shown> asked;
    PasswordPrompt::setHook([&](const PasswordPrompt::Shown &s) {
        asked << s;
        return std::optional<QString>(password);
    });
    BoxRecorder boxes;
    {
        TForm1 form(nullptr, reg.connectionString());
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().masked);
        QVERIFY2(asked.first().label.contains(QStringLiteral("pupil@127.0.0.1")), qPrintable(asked.first().label));
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(form.ADOQuery1->rowCount(), 3);
        // Reconnecting later needs no second question.
        form.ADOConnection1->close();
        form.ADOQuery1->close();
        form.ADOQuery1->open();
        QCOMPARE(asked.size(), 1);
    }
    PasswordPrompt::setHook({});
}

void PgLoginTest::wrongPassword_reportedWithoutIt()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    NoConfiguredPassword hidden;
    const QString wrong = QStringLiteral("wrong-pass-4711");
    int asked = 0;
    PasswordPrompt::setHook([&](const PasswordPrompt::Shown &) {
        ++asked;
        return std::optional<QString>(wrong);
    });
    BoxRecorder boxes;
    {
        TForm1 form(nullptr, reg.connectionString());
        QCOMPARE(boxes.boxes().size(), 2);
        for (const QString &t : boxes.texts()) {
            QVERIFY2(t.contains(QStringLiteral("не принял имя пользователя или пароль")), qPrintable(t));
            QVERIFY(!t.contains(wrong));
        }
        QVERIFY(asked >= 2); // a wrong password is forgotten and asked again
    }
    PasswordPrompt::setHook({});
}

void PgLoginTest::declined_reportedAndWindowStillUp()
{
    TestRegister reg;
    QVERIFY(reg.isValid());
    NoConfiguredPassword hidden;
    PasswordPrompt::setHook([](const PasswordPrompt::Shown &) { return std::optional<QString>(); });
    BoxRecorder boxes;
    {
        TForm1 form(nullptr, reg.connectionString());
        QCOMPARE(boxes.boxes().size(), 2);
        QVERIFY2(boxes.texts().first().contains(QStringLiteral("пароль не введён")), qPrintable(boxes.texts().first()));
        QVERIFY(!form.ADOQuery1->isActive());
    }
    PasswordPrompt::setHook({});
}

void PgLoginTest::serverNotRunning_russianTextServersWordsInDetails()
{
    // A port nobody listens on: the server is not running.
    BoxRecorder boxes;
    TForm1 form(nullptr, QStringLiteral("postgresql://pupil@127.0.0.1:1/pupils"));
    QCOMPARE(boxes.boxes().size(), 2);
    for (const BoxRecorder::Box &b : boxes.boxes()) {
        QVERIFY2(b.text.contains(QStringLiteral("не отвечает")), qPrintable(b.text));
        // The sentence is Russian throughout; libpq's own words are there
        // for whoever helps, behind the details button.
        QString sentence = b.text;
        sentence.remove(QStringLiteral("pupil@127.0.0.1:1/pupils"));
        for (const QChar c : std::as_const(sentence))
            QVERIFY2(c.script() != QChar::Script_Latin, qPrintable(b.text));
        QVERIFY2(!b.text.contains(QStringLiteral("refused")), qPrintable(b.text));
        QVERIFY2(b.details.contains(QStringLiteral("Connection refused")), qPrintable(b.details));
    }
    QVERIFY(!form.ADOQuery1->isActive());
}

PUPIL_GUI_TEST_MAIN(PgLoginTest)
#include "tst_pglogin.moc"

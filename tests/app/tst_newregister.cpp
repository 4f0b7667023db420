// `pupil-register --new-register [--demo N]` for the register file in the
// working directory: a whole register or none, never over a file that is
// there, and a folder it cannot write to named in the message.

#include "data/engines/sqlite/SqliteEngine.h"
#include "support/OtherProgram.h"
#include "support/RunningProgram.h"
#include "support/TestPlatform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>


namespace {

const QString kRegister = QStringLiteral("База.mdb");

QByteArray hashOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class NewRegisterTest : public QObject {
    Q_OBJECT

private slots:
    void creates_wholeRegisterReadableByOwnerOnly_data();
    void creates_wholeRegisterReadableByOwnerOnly();
    void fileThere_refusedBeforeStarting_data();
    void fileThere_refusedBeforeStarting();
    void readOnlyFolder_named();
};

void NewRegisterTest::creates_wholeRegisterReadableByOwnerOnly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("pupils");
    QTest::newRow("empty") << QStringList{"--new-register"} << 0;
    QTest::newRow("with made-up pupils") << QStringList{"--new-register", "--demo", "25"} << 25;
}

void NewRegisterTest::creates_wholeRegisterReadableByOwnerOnly()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, pupils);
    QTemporaryDir dir;
    // Whatever umask the office computer has.
    RunningProgram p(dir.path(), arguments, [] { TestPlatform::setCreationMaskInChild(0); });
    QVERIFY(p.waitForEnd());

    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.err(), QString());
    QCOMPARE(p.out(), QStringLiteral("Создан реестр %1 (учеников: %2).\n").arg(dir.filePath(kRegister)).arg(pupils));
    QCOMPARE(folderContents(dir.path()), QStringList{kRegister});
    QCOMPARE(TestPlatform::modeOf(dir.filePath(kRegister)), 0600);
    OtherProgram db(dir.filePath(kRegister));
    QCOMPARE(db.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(db.value(QStringLiteral("select count(*) from BD")).toInt(), pupils);
}

void NewRegisterTest::fileThere_refusedBeforeStarting_data()
{
    QTest::addColumn<QString>("there");
    QTest::newRow("a register with pupils") << "register";
    QTest::newRow("some other file") << "other";
    QTest::newRow("an empty file") << "empty";
    QTest::newRow("a link to nowhere") << "link";
}

void NewRegisterTest::fileThere_refusedBeforeStarting()
{
    QFETCH(QString, there);
    QTemporaryDir dir;
    const QString file = dir.filePath(kRegister);
    if (there == u"register") {
        SqliteEngine::createRegister(file);
    } else if (there == u"link") {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), file));
    } else {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (there == u"other")
            f.write("Фамилия;Имя\nИванов;Иван\n");
    }
    const QStringList before = folderContents(dir.path());
    const QByteArray hash = hashOf(file);

    RunningProgram p(dir.path(), {QStringLiteral("--new-register"), QStringLiteral("--demo"), QStringLiteral("100")});
    QVERIFY(p.waitForEnd());

    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.err(), QStringLiteral("Файл «База.mdb» уже существует; новый реестр не создан.\n"));
    QCOMPARE(p.out(), QString());
    QCOMPARE(folderContents(dir.path()), before);
    QCOMPARE(hashOf(file), hash);
}

void NewRegisterTest::readOnlyFolder_named()
{
    QTemporaryDir dir;
    // Open to everybody for reading, so that an ordinary user standing in
    // for root can try it too.
    QVERIFY(TestPlatform::setMode(dir.path(), 0555));
    const auto restore = qScopeGuard([&] { TestPlatform::setMode(dir.path(), 0700); });
    // Permissions do not stop root: the program runs as an ordinary user.
    const bool root = TestPlatform::runsAsRoot();
    const std::optional<TestPlatform::User> nobody = root ? TestPlatform::nobody() : std::nullopt;
    if (root && !nobody)
        QSKIP("running as root and there is no user 'nobody' to try a read-only folder as");
    const TestPlatform::User user = nobody.value_or(TestPlatform::User{});
    // The build tree may lie in a folder only its owner enters: that user
    // starts a copy of the program from a folder open to everybody.
    QTemporaryDir bin;
    const QString program = bin.filePath(QStringLiteral("pupil-register"));
    QVERIFY(QFile::copy(QStringLiteral(PUPIL_EXECUTABLE), program));
    QVERIFY(TestPlatform::setMode(bin.path(), 0755));

    RunningProgram p(dir.path(), {QStringLiteral("--new-register")}, [=] {
        if (user.uid != 0 && !TestPlatform::becomeUser(user))
            std::_Exit(77);
    }, program);
    QVERIFY(p.waitForEnd());
    if (p.exitCode() == 77)
        QSKIP("running as root and unable to give up root to try a read-only folder");

    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.err(), QStringLiteral("Папка «%1» открыта только для чтения: создать в ней реестр «База.mdb» нельзя.\n")
                          .arg(dir.path()));
    QCOMPARE(folderContents(dir.path()), QStringList());
}

QTEST_GUILESS_MAIN(NewRegisterTest)
#include "tst_newregister.moc"

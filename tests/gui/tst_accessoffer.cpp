// Starting on an Access "База.mdb": the offer to bring the pupils over, and
// what the window shows after a yes, a no or a conversion that fails.

#include "app/Startup.h"
#include "app/Unit1.h"
#include "data/schema/FileKind.h"
#include "data/view/RecordView.h"
#include "support/BoxRecorder.h"
#include "support/GuiTestMain.h"
#include "support/JetFixture.h"
#include "support/WindowOnceShown.h"
#include "support/WorkDir.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// (№, Фамилия) of every row, as the grid or a CSV gives them.
using Pupils = QList<std::pair<QString, QString>>;

Pupils gridPupils(TForm1 &form)
{
    Pupils out;
    // The grid keeps a row for typing into an empty view; the view has none.
    const QAbstractItemModel *m = form.DBGrid1->model();
    for (int r = 0; r < int(form.ADOQuery1->rowCount()); ++r)
        out << std::pair{m->data(m->index(r, 0)).toString(), m->data(m->index(r, 1)).toString()};
    return out;
}

Pupils csvPupils(const QString &csv)
{
    Pupils out;
    for (const QVariantList &row : JetFixture::expectedRows(csv))
        out << std::pair{row[0].toString(), row[1].toString()};
    return out;
}

// Runs the start-up as the program's entry does; what the window showed is
// read once it is up, then the window is closed.
int startAndLook(Pupils &shown)
{
    // The progress dialog lets events through while the pupils are carried
    // over, before the window exists: look again until it is shown.
    const WindowOnceShown look([&shown](TForm1 &form) {
        shown = gridPupils(form);
        form.close();
    });
    return Startup::runMainWindow([] { return std::make_unique<TForm1>(); });
}

QStringList files(const WorkDir &wd)
{
    return QDir(wd.path()).entryList(QDir::Files | QDir::Hidden);
}

// What a conversion killed midway leaves: the Access file under the name
// it was kept under, no "База.mdb", and the hidden register being built
// with its journal. Each file is (name, fixture or other text); made one
// after another, the last renamed last.
// Whether the file's status time is later than `than`, set again to now
// (the same permissions given) when it is not.
bool changedLaterThan(const QString &name, const QDateTime &than)
{
    if (QFileInfo(name).metadataChangeTime() > than)
        return true;
    QFile::setPermissions(name, QFile::permissions(name));
    return QFileInfo(name).metadataChangeTime() > than;
}

void stoppedConversion(const QList<std::pair<QString, QString>> &kept)
{
    QDateTime previous;
    for (const auto &[name, content] : kept) {
        if (content.startsWith(QStringLiteral("register-"))) {
            QVERIFY(JetFixture::copyTo(content + QStringLiteral(".mdb"), name));
        } else {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content.toUtf8());
        }
        // Status times a clock tick apart, in the order made.
        QTRY_VERIFY(changedLaterThan(name, previous));
        previous = QFileInfo(name).metadataChangeTime();
    }
    for (const QString &left : {QStringLiteral(".База.mdb.Ab12Cd"), QStringLiteral(".База.mdb.Ab12Cd-journal")}) {
        QFile f(left);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("SQLite format 3");
    }
}

using Kept = QList<std::pair<QString, QString>>;

} // namespace

Q_DECLARE_METATYPE(Kept)

class AccessOfferTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { JetFixture::requireFixtures(); }
    void yes_windowShowsThePupilsWithTheirNumbers_data();
    void yes_windowShowsThePupilsWithTheirNumbers();
    void noOrFailure_goesOnAsForAFileItCannotOpen_data();
    void noOrFailure_goesOnAsForAFileItCannotOpen();
    void stoppedConversion_offeredAgain_data();
    void stoppedConversion_offeredAgain();
    void stoppedConversion_noOrFailure_missingRegisterNamesTheAccessFile_data();
    void stoppedConversion_noOrFailure_missingRegisterNamesTheAccessFile();
};

void AccessOfferTest::yes_windowShowsThePupilsWithTheirNumbers_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("nameTaken");      // "База (Access).mdb" is there already
    QTest::addColumn<QByteArray>("from");     // a value typed differently; empty: none
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("information"); // empty: no information box
    QTest::newRow("text birth dates") << "register-jet4-text" << false << QByteArray() << QByteArray()
                                      << "База (Access).mdb" << "";
    QTest::newRow("Date/Time birth dates, name taken")
        << "register-jet4-date" << true << QByteArray() << QByteArray() << "База (Access 2).mdb" << "";
    QTest::newRow("a value treated specially")
        << "register-jet4-text" << false << JetFixture::compressedText("03.04.2012")
        << JetFixture::compressedText("3.4.2012  ") << "База (Access).mdb"
        << "Ученики перенесены в новый реестр «База.mdb»; файл Access сохранён под именем «База (Access).mdb».\n\n"
           "Прочитано учеников: 12\nЗаписано учеников: 12\nОсобые значения (1):\n"
           "  № 11, «Дата рождения»: «3.4.2012  » записано как «03.04.2012»\n"
           "Других таблиц и запросов в файле нет";
}

void AccessOfferTest::yes_windowShowsThePupilsWithTheirNumbers()
{
    QFETCH(QString, fixture);
    QFETCH(bool, nameTaken);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, kept);
    QFETCH(QString, information);
    WorkDir wd;
    QVERIFY(JetFixture::copyTo(fixture + QStringLiteral(".mdb"), wd.registerPath()));
    if (!from.isEmpty())
        JetFixture::replaceOnce(wd.registerPath(), from, to);
    const QByteArray access = wd.fileHash();
    const QString other = QStringLiteral("База (Access).mdb");
    if (nameTaken) {
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("чужой файл");
    }
    BoxRecorder boxes;
    Pupils shown;

    QCOMPARE(startAndLook(shown), 0);

    QVERIFY(!boxes.boxes().isEmpty());
    const BoxRecorder::Box &q = boxes.boxes().first();
    QCOMPARE(q.icon, QMessageBox::Question);
    QCOMPARE(q.text, QStringLiteral("Файл «База.mdb» — база данных Microsoft Access, а не реестр этой программы.\n\n"
                                    "Перенести учеников в новый реестр «База.mdb»? "
                                    "Файл Access останется рядом под именем «%1».")
                         .arg(kept));
    QCOMPARE(q.buttons, (QStringList{"Да", "Нет"}));
    QCOMPARE(q.defaultButton, QStringLiteral("Да"));
    QCOMPARE(q.escapeButton, QStringLiteral("Нет"));
    QCOMPARE(boxes.texts().mid(1), information.isEmpty() ? QStringList() : QStringList{information});

    QCOMPARE(shown, csvPupils(fixture + QStringLiteral(".csv")));
    QCOMPARE(JetFixture::hashOf(kept), access);
    QVERIFY(!FileKind::looksLikeAccess(wd.registerPath()));
    if (nameTaken) {
        QFile f(other);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("чужой файл"));
    }
    QCOMPARE(files(wd).size(), nameTaken ? 3 : 2);
}

void AccessOfferTest::noOrFailure_goesOnAsForAFileItCannotOpen_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<qint64>("keepBytes"); // -1: the whole fixture
    QTest::addColumn<QString>("failure");  // the box after the question; empty: none
    QTest::newRow("no") << "Нет" << qint64(-1) << "";
    QTest::newRow("Escape") << "Escape" << qint64(-1) << "";
    QTest::newRow("yes, but the file is damaged")
        << "Да" << qint64(28 * 4096)
        << "Ученики не перенесены. Файл Access «База.mdb» повреждён: в таблице BD прочитано строк: 0 из 12. "
           "Файл Access «База.mdb» оставлен как был.";
}

void AccessOfferTest::noOrFailure_goesOnAsForAFileItCannotOpen()
{
    QFETCH(QString, answer);
    QFETCH(qint64, keepBytes);
    QFETCH(QString, failure);
    WorkDir wd;
    QVERIFY(JetFixture::copyTo(QStringLiteral("register-jet4-text.mdb"), wd.registerPath()));
    if (keepBytes >= 0)
        QVERIFY(QFile::resize(wd.registerPath(), keepBytes));
    const QByteArray before = wd.fileHash();
    BoxRecorder boxes;
    boxes.answerNext(answer);
    Pupils shown{{"?", "?"}};

    QCOMPARE(startAndLook(shown), 0);

    QList<BoxRecorder::Box> seen = boxes.boxes();
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.takeFirst().icon, QMessageBox::Question);
    if (!failure.isEmpty()) {
        QVERIFY(!seen.isEmpty());
        const BoxRecorder::Box f = seen.takeFirst();
        QCOMPARE(f.icon, QMessageBox::Critical);
        QCOMPARE(f.text, failure);
    }
    // Then the window's own two error boxes, as for any file it cannot open.
    QCOMPARE(seen.size(), 2);
    for (const BoxRecorder::Box &b : seen) {
        QCOMPARE(b.icon, QMessageBox::Critical);
        QVERIFY2(b.text.contains(QStringLiteral("Microsoft Access")), qPrintable(b.text));
    }
    QCOMPARE(shown, Pupils());
    QCOMPARE(wd.fileHash(), before);
    QCOMPARE(files(wd), QStringList{"База.mdb"});
}

void AccessOfferTest::stoppedConversion_offeredAgain_data()
{
    QTest::addColumn<Kept>("kept");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("fixture"); // the pupils the window shows
    QTest::newRow("kept under the first name")
        << Kept{{"База (Access).mdb", "register-jet4-text"}} << "База (Access).mdb" << "register-jet4-text";
    QTest::newRow("kept under the second name, the first taken by another file")
        << Kept{{"База (Access).mdb", "чужой файл"}, {"База (Access 2).mdb", "register-jet4-date"}}
        << "База (Access 2).mdb" << "register-jet4-date";
    QTest::newRow("two kept: the one renamed last")
        << Kept{{"База (Access 2).mdb", "register-jet4-text"}, {"База (Access).mdb", "register-jet4-date"}}
        << "База (Access).mdb" << "register-jet4-date";
}

void AccessOfferTest::stoppedConversion_offeredAgain()
{
    QFETCH(Kept, kept);
    QFETCH(QString, offered);
    QFETCH(QString, fixture);
    WorkDir wd;
    stoppedConversion(kept);
    const QByteArray access = JetFixture::hashOf(offered);
    BoxRecorder boxes;
    Pupils shown;

    QCOMPARE(startAndLook(shown), 0);

    QCOMPARE(boxes.boxes().size(), 1);
    const BoxRecorder::Box &q = boxes.boxes().first();
    QCOMPARE(q.icon, QMessageBox::Question);
    QCOMPARE(q.text, QStringLiteral("Реестра «База.mdb» в папке нет, а рядом лежит база данных Microsoft Access «%1»: "
                                    "перенос учеников из неё, видимо, не был завершён.\n\n"
                                    "Перенести учеников из «%1» в новый реестр «База.mdb»? "
                                    "Файл Access останется под своим именем.")
                         .arg(offered));
    QCOMPARE(q.buttons, (QStringList{"Да", "Нет"}));
    QCOMPARE(q.defaultButton, QStringLiteral("Да"));
    QCOMPARE(shown, csvPupils(fixture + QStringLiteral(".csv")));
    QCOMPARE(JetFixture::hashOf(offered), access);
    QVERIFY(!FileKind::looksLikeAccess(wd.registerPath()));
    // The hidden register of the stopped conversion is gone.
    QStringList expected{"База.mdb"};
    for (const auto &k : kept)
        expected << k.first;
    expected.sort();
    QCOMPARE(files(wd), expected);
}

void AccessOfferTest::stoppedConversion_noOrFailure_missingRegisterNamesTheAccessFile_data()
{
    QTest::addColumn<Kept>("kept");
    QTest::addColumn<QString>("answer");   // empty: no question
    QTest::addColumn<qint64>("keepBytes"); // of "База (Access).mdb"; -1: the whole fixture
    QTest::addColumn<QString>("failure");  // the box after the question; empty: none
    QTest::addColumn<QString>("named");    // the Access file the window's boxes name; empty: none
    const Kept one{{"База (Access).mdb", "register-jet4-text"}};
    QTest::newRow("no") << one << "Нет" << qint64(-1) << "" << "База (Access).mdb";
    QTest::newRow("Escape") << one << "Escape" << qint64(-1) << "" << "База (Access).mdb";
    QTest::newRow("yes, but the file is damaged")
        << one << "Да" << qint64(28 * 4096)
        << "Ученики не перенесены. Файл Access «База (Access).mdb» повреждён: в таблице BD прочитано строк: 0 из 12. "
           "Файл Access «База (Access).mdb» оставлен как был."
        << "База (Access).mdb";
    QTest::newRow("no Access file under the name") << Kept{{"База (Access).mdb", "чужой файл"}} << "" << qint64(-1)
                                                   << "" << "";
}

void AccessOfferTest::stoppedConversion_noOrFailure_missingRegisterNamesTheAccessFile()
{
    QFETCH(Kept, kept);
    QFETCH(QString, answer);
    QFETCH(qint64, keepBytes);
    QFETCH(QString, failure);
    QFETCH(QString, named);
    WorkDir wd;
    stoppedConversion(kept);
    if (keepBytes >= 0)
        QVERIFY(QFile::resize(kept.first().first, keepBytes));
    const QByteArray before = JetFixture::hashOf(kept.first().first);
    BoxRecorder boxes;
    if (!answer.isEmpty())
        boxes.answerNext(answer);
    Pupils shown{{"?", "?"}};

    QCOMPARE(startAndLook(shown), 0);

    QList<BoxRecorder::Box> seen = boxes.boxes();
    if (!answer.isEmpty()) {
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.takeFirst().icon, QMessageBox::Question);
    }
    if (!failure.isEmpty()) {
        QVERIFY(!seen.isEmpty());
        const BoxRecorder::Box f = seen.takeFirst();
        QCOMPARE(f.icon, QMessageBox::Critical);
        QCOMPARE(f.text, failure);
    }
    // The window's own two boxes for a missing register, naming the Access
    // file beside it.
    QCOMPARE(seen.size(), 2);
    for (const BoxRecorder::Box &b : seen) {
        QCOMPARE(b.icon, QMessageBox::Critical);
        QVERIFY2(b.text.startsWith(QStringLiteral("Файл «База.mdb» не найден в папке «%1»").arg(wd.path())),
                 qPrintable(b.text));
        if (named.isEmpty())
            QVERIFY2(!b.text.contains(QStringLiteral("Access")), qPrintable(b.text));
        else
            QVERIFY2(b.text.contains(QStringLiteral(". Рядом лежит база данных Microsoft Access «%1»: перенести её "
                                                    "учеников в новый реестр «База.mdb» программа предлагает при "
                                                    "запуске.")
                                         .arg(named)),
                     qPrintable(b.text));
    }
    QCOMPARE(shown, Pupils());
    QCOMPARE(JetFixture::hashOf(kept.first().first), before);
    QStringList expected;
    for (const auto &k : kept)
        expected << k.first;
    QCOMPARE(files(wd), expected);
}

PUPIL_GUI_TEST_MAIN(AccessOfferTest)
#include "tst_accessoffer.moc"

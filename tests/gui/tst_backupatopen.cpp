// What the window does for its register file as it opens it: a backup in
// «Резервные копии» when the register changed since its newest one, a
// backup killed midway leaving nothing that looks like one, a folder that
// takes no backup said once; a damaged file noticed, its newest intact
// backup offered and brought back, or the register only read, every write
// refused; the backups listed and brought back from the grid's menu.

#include "data/files/Backups.h"
#include "operations/BackupsDialog.h"
#include "support/Damage.h"
#include "support/GuiTestMain.h"
#include "support/WindowTest.h"
#include "support/TestPlatform.h"

#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>


namespace {

// Looked up directly by these tests as well as through Backups::list, so it has to be the very
// name the program gives its folder.
const QString kFolder = QStringLiteral("Резервные копии");

int modeOf(const QString &path)
{
    return TestPlatform::modeOf(path);
}

// Hidden entries are asked for because a half-made copy has a name beginning with a dot, and would
// otherwise go unseen. The listing is sorted by name, so two of them taken at different times can
// be compared. A folder that does not exist gives an empty list, the same as an empty one.
QStringList folderContents(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Counts through a connection of its own, so the number comes from the file and not from what a
// window holds. A value that is no number reads as 0.
int pupilsIn(const QString &file)
{
    OtherProgram db(file);
    return db.value(QStringLiteral("select count(*) from BD")).toInt();
}

// The folder no program may write into: its mode for a user, the
// immutable attribute for root, whom modes do not stop.
bool makeReadOnly(const QString &folder)
{
    QDir().mkpath(folder);
    // Read and enter, no writing. The mode is set before the immutable attribute, which would stop
    // even root from changing it afterwards.
    TestPlatform::setMode(folder, 0500);
    if (TestPlatform::runsAsRoot())
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder});
    // The exit code of chattr is not looked at: the command may be absent, or the file system may
    // not know the attribute. Trying to create a file settles it. If that works, the probe is
    // removed and false tells the caller that this case cannot be tested here.
    QFile probe(folder + QStringLiteral("/probe"));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        return false;
    }
    return true;
}

// Undoes makeReadOnly in the opposite order: the attribute comes off first, as the mode of an
// immutable folder cannot be changed. Until this has run the folder cannot be emptied, so a test
// has to call it before any check that may end it early.
void makeWritable(const QString &folder)
{
    if (TestPlatform::runsAsRoot())
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    TestPlatform::setMode(folder, 0700);
}

} // namespace

// A test prepares the register through wd_, opens the window over it, then compares three things:
// the files in the backup folder, the boxes recorded in boxes_, and the register as read by
// another connection or by its hash. Qt Test runs init and cleanup around each data row too, so
// rows do not see each other's files.
class BackupAtOpenTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void opened_backupMadeOnlyWhenRegisterChanged();
    void backupKilledMidway_noNamedFile_nextStartRemovesHidden();
    void folderTakesNoBackup_saidOnce_registerUsedAsUsual_data();
    void folderTakesNoBackup_saidOnce_registerUsedAsUsual();
    void damagedAtOpen_newestIntactBackupBroughtBack_data();
    void damagedAtOpen_newestIntactBackupBroughtBack();
    void damagedAtOpen_declined_everyWriteRefused_data();
    void damagedAtOpen_declined_everyWriteRefused();
    void damagedWithoutBackup_readOnlyAndSaysHowToRecover();
    void backupsFromMenu_listedAndOneBroughtBack();
    void backupsFromMenu_declined_registerUnchanged();
    void indexEntryFlipped_noticedAtOpen_mended_searchFindsEveryPupil();
    void closedRightAfterOpening_backupBegunIsFinished();
    void twoWindowsAtOnce_oneBackup();
    void folderNotTheUsersOwn_noBackupThere_saidOnce_data();
    void folderNotTheUsersOwn_noBackupThere_saidOnce();
    void filesNotTheProgramsCopies_neverOfferedListedOrCounted();

private:
    QString folder() const { return wd_->path() + u'/' + kFolder; }
    // Closes the window and opens it again over the same files, as a second start would. The
    // driver goes before the form because it was built on a reference to it.
    void reopen()
    {
        window_.reset();
        form_.reset();
        openWindow();
    }
    // Two backups made at known times: 3000 pupils on the 1st, 2000 on the
    // 10th of December 2026.
    void twoBackups();
    // The dialog from the grid's menu, handed to `use` while it is open.
    void openBackupsDialog(const std::function<void(BackupsDialog &)> &use);
};

// Opens the register three times: the first makes a backup, the second finds nothing changed and
// makes none, the third follows a change and makes another.
void BackupAtOpenTest::opened_backupMadeOnlyWhenRegisterChanged()
{
    wd_->makeRegister(30);
    openWindow();
    std::vector<Backups::Entry> made = Backups::list(wd_->registerPath());
    QCOMPARE(made.size(), std::size_t(1));
    QVERIFY(QFileInfo(made.front().path).fileName().startsWith(QStringLiteral("База ")));
    QCOMPARE(pupilsIn(made.front().path), 30);
    // Readable by the owner only, the folder as the file.
    QCOMPARE(modeOf(folder()), mode_t(0700));
    QCOMPARE(modeOf(made.front().path), mode_t(0600));

    reopen();
    QCOMPARE(Backups::list(wd_->registerPath()).size(), std::size_t(1));

    // One value in one row changes and the count stays at 30, so a comparison of counts alone
    // would miss it.
    stored().run(QStringLiteral("update BD set Фамилия = 'Изменённая' where № = 1"));
    reopen();
    made = Backups::list(wd_->registerPath());
    QCOMPARE(made.size(), std::size_t(2));
    // The list begins with the newest backup, so front() has to be the copy that holds the changed
    // surname.
    OtherProgram newest(made.front().path);
    QCOMPARE(newest.value(QStringLiteral("select Фамилия from BD where № = 1")).toString(),
             QStringLiteral("Изменённая"));
    // Backups that succeed are made without a word to the user.
    QVERIFY(boxes_->boxes().isEmpty());
}

void BackupAtOpenTest::backupKilledMidway_noNamedFile_nextStartRemovesHidden()
{
    // Several thousand pages: the copy takes several steps.
    wd_->makeRegister(60000);
    // The backup runs in a process of its own, because only a killed process stops with no chance
    // to tidy up after itself.
    QProcess run;
    run.start(QStringLiteral(PUPIL_BACKUP_RUN), {wd_->registerPath()});
    QVERIFY(run.waitForStarted());
    // The first output is taken as the sign that copying is under way. Killing before it might
    // leave nothing behind to test.
    QVERIFY2(run.waitForReadyRead(30000), "the backup ended before it was copying");
    run.kill();
    QVERIFY(run.waitForFinished());
    // A killed process is reported as CrashExit. A normal exit would mean the backup had finished
    // before the kill, and the rest of the test would prove nothing.
    QCOMPARE(run.exitStatus(), QProcess::CrashExit);

    QVERIFY(Backups::list(wd_->registerPath()).empty());
    const QStringList left = folderContents(folder());
    // Without a leftover here, the later check that the next start clears it would pass for no
    // reason.
    QVERIFY2(!left.isEmpty(), "the killed backup left no hidden file to clear");
    for (const QString &name : left)
        QVERIFY2(name.startsWith(u'.'), qPrintable(name));

    openWindow();
    const std::vector<Backups::Entry> made = Backups::list(wd_->registerPath());
    QCOMPARE(made.size(), std::size_t(1));
    // The full listing is compared, hidden names included: the one finished backup is there, the
    // leftover is gone, and the new backup has left no working file of its own.
    QCOMPARE(folderContents(folder()), QStringList{QFileInfo(made.front().path).fileName()});
    QCOMPARE(pupilsIn(made.front().path), 60000);
}

void BackupAtOpenTest::folderTakesNoBackup_saidOnce_registerUsedAsUsual_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only folder") << true;
    QTest::newRow("full disk") << false;
}

void BackupAtOpenTest::folderTakesNoBackup_saidOnce_registerUsedAsUsual()
{
    QFETCH(bool, readOnly);
    wd_->makeRegister(3000);
    // Held in an optional so that the limit begins at emplace and ends at reset, covering the
    // opening of the window and not the pupil added later.
    std::optional<TestPlatform::FileSizeLimit> small;
    if (readOnly) {
        // The folder is made writable again before QSKIP, which returns at once and would leave it
        // with mode 0500.
        if (!makeReadOnly(folder())) {
            makeWritable(folder());
            QSKIP("no folder can be made read-only here");
        }
    } else {
        // The disk fills after 64 KB of the copy.
        small.emplace(64 * 1024);
    }
    openWindow();
    // Both obstacles are lifted before the first check. A failed QCOMPARE returns from the
    // function, and an immutable folder would then stay behind.
    small.reset();
    if (readOnly)
        makeWritable(folder());

    QCOMPARE(boxes_->boxes().size(), 1);
    const QString text = boxes_->texts().first();
    QVERIFY2(text.contains(QDir::toNativeSeparators(folder())), qPrintable(text));
    QVERIFY2(text.startsWith(QStringLiteral("Резервная копия реестра «База.mdb» не сделана")), qPrintable(text));
    QVERIFY2(text.contains(readOnly ? QStringLiteral("открыта только для чтения")
                                    : QStringLiteral("Недостаточно места на диске")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("Реестр открыт как обычно.")), qPrintable(text));
    // On the full disk the copy had already begun, so this also requires that the part written was
    // removed.
    QCOMPARE(folderContents(folder()), QStringList{});

    // The register works as it always did.
    QCOMPARE(window_->rows(), 3000);
    window_->choosePage(form_->TabSheet1);
    window_->typeInto(form_->Edit2, QStringLiteral("Новикова"));
    window_->click(form_->Button2);
    QCOMPARE(stored().count(), 3001);
    // Still the one box from the opening: adding a pupil does not bring the notice up again.
    QCOMPARE(boxes_->boxes().size(), 1);
}

// The rows deleted between the two copies let a test tell them apart by count alone, 3000 or 2000.
// The register is left with the same 2000 pupils as the newest backup, so opening it undamaged
// gives no reason for a third.
void BackupAtOpenTest::twoBackups()
{
    wd_->makeRegister(3000);
    Backups::make(wd_->registerPath(), QDateTime(QDate(2026, 12, 1), QTime(8, 0)));
    stored().run(QStringLiteral("delete from BD where № > 2000"));
    Backups::make(wd_->registerPath(), QDateTime(QDate(2026, 12, 10), QTime(8, 0)));
    QCOMPARE(Backups::list(wd_->registerPath()).size(), std::size_t(2));
}

void BackupAtOpenTest::damagedAtOpen_newestIntactBackupBroughtBack_data()
{
    QTest::addColumn<bool>("newestDamagedToo");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<int>("pupils");
    QTest::newRow("newest intact") << false << "10.12.2026 08:00" << 2000;
    QTest::newRow("newest damaged too: the one before") << true << "01.12.2026 08:00" << 3000;
}

void BackupAtOpenTest::damagedAtOpen_newestIntactBackupBroughtBack()
{
    QFETCH(bool, newestDamagedToo);
    QFETCH(QString, offered);
    QFETCH(int, pupils);
    // The backups are made while the register is intact and the damage comes after, so a copy is
    // damaged only where the row asks for it. With the newest one damaged as well, the offer has
    // to pass over the 2000 pupils of the 10th and name the 3000 of the 1st.
    twoBackups();
    if (newestDamagedToo)
        Damage::flipPupilPage(Backups::list(wd_->registerPath()).front().path);
    Damage::flipPupilPage(wd_->registerPath());
    // The answer is queued beforehand because the question comes up while openWindow is still
    // running.
    boxes_->answerNext(QStringLiteral("Да"));
    openWindow();

    // The pupils could not be read for the grid: one box says so, and asks,
    // in Russian only, SQLite's own words behind its details.
    QCOMPARE(boxes_->boxes().size(), 2);
    const BoxRecorder::Box asked = boxes_->boxes().at(0);
    QVERIFY2(asked.text.startsWith(QStringLiteral("Файл «База.mdb» повреждён: часть его страниц не читается.\n\n")),
             qPrintable(asked.text));
    QVERIFY2(!asked.text.contains(QStringLiteral("Page")) && !asked.text.contains(QStringLiteral("btree")),
             qPrintable(asked.text));
    QVERIFY2(asked.details.contains(QStringLiteral("Page ")), qPrintable(asked.details));
    QVERIFY2(asked.text.contains(QStringLiteral("от %1 (учеников: %2)").arg(offered).arg(pupils)), qPrintable(asked.text));
    QCOMPARE(asked.buttons, (QStringList{"Да", "Нет"}));
    // The count before the return cannot be given, since the damage is in the pupils' own pages;
    // compare the menu test below, where an intact register gives 10. The damaged file is kept in
    // the backup folder under a name with the current minute and the word «повреждён», which sets
    // it apart from the backups.
    QCOMPARE(boxes_->texts().at(1),
             QStringLiteral("Возвращена резервная копия от %1. Учеников в реестре было: не удалось сосчитать, стало: %2. "
                            "Реестр, каким он был, сохранён в «%3».")
                 .arg(offered)
                 .arg(pupils)
                 .arg(QDir::toNativeSeparators(folder() + QStringLiteral("/База %1 повреждён.mdb")
                                                              .arg(QDateTime::currentDateTime().toString(
                                                                  QStringLiteral("yyyy-MM-dd HH-mm"))))));
    // Whole again, shown, and written as before.
    OtherProgram other(wd_->registerPath());
    QCOMPARE(other.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(stored().count(), pupils);
    QCOMPARE(window_->rows(), pupils);
    window_->choosePage(form_->TabSheet1);
    window_->typeInto(form_->Edit2, QStringLiteral("Новикова"));
    window_->click(form_->Button2);
    // The added pupil reaches the file, 2000 becoming 2001 or 3000 becoming 3001: bringing a
    // backup back also ends the refusal of writes.
    QCOMPARE(stored().count(), pupils + 1);
    QCOMPARE(boxes_->boxes().size(), 2);
}

void BackupAtOpenTest::damagedAtOpen_declined_everyWriteRefused_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("add page") << "add";
    QTest::newRow("delete page") << "delete";
    QTest::newRow("grid: a changed cell") << "edit";
    QTest::newRow("grid: a row deleted") << "grid delete";
    QTest::newRow("grid: a new row") << "grid add";
}

void BackupAtOpenTest::damagedAtOpen_declined_everyWriteRefused()
{
    QFETCH(QString, write);
    twoBackups();
    // The pupils can all be read: the grid shows them, and takes changes.
    Damage::flipIndexPage(wd_->registerPath());
    // Taken after the damage and before the window opens, so the comparison at the end covers the
    // opening as well as the refused write.
    const QByteArray before = wd_->fileHash();
    boxes_->answerNext(QStringLiteral("Нет"));
    openWindow();
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY(boxes_->texts().first().contains(QStringLiteral("только для чтения")));
    QCOMPARE(window_->rows(), 2000);

    // Five ways to the same refusal: two through the pages' buttons, three through the grid. In
    // the grid a changed or new row is put forward for writing when the cursor leaves it, hence
    // the Down key after the typing.
    if (write == u"add") {
        window_->choosePage(form_->TabSheet1);
        window_->typeInto(form_->Edit2, QStringLiteral("Новикова"));
        window_->click(form_->Button2);
    } else if (write == u"delete") {
        window_->choosePage(form_->TabSheet2);
        window_->click(form_->Button1);
    } else if (write == u"edit") {
        window_->clickCell(0, QStringLiteral("Фамилия"));
        window_->type(QStringLiteral("Правка"));
        window_->key(Qt::Key_Down);
    } else if (write == u"grid delete") {
        window_->clickCell(1, QStringLiteral("Фамилия"));
        window_->key(Qt::Key_Delete, Qt::ControlModifier);
    } else {
        window_->clickCell(0, QStringLiteral("Фамилия"));
        window_->key(Qt::Key_Insert);
        window_->type(QStringLiteral("Новая"));
        window_->key(Qt::Key_Down);
    }
    const QString refusal = QStringLiteral("Файл «База.mdb» повреждён: реестр открыт только для чтения, изменения в "
                                           "него не записываются.");
    // Looked for among all the boxes, not at a fixed place, because the five ways need not show
    // the same number of them.
    QVERIFY2(boxes_->texts().contains(refusal), qPrintable(boxes_->texts().join(u'\n')));
    QCOMPARE(wd_->fileHash(), before);
    // Still the two made beforehand: neither the opening nor the refused write copied the damaged
    // register.
    QCOMPARE(Backups::list(wd_->registerPath()).size(), std::size_t(2));
}

void BackupAtOpenTest::damagedWithoutBackup_readOnlyAndSaysHowToRecover()
{
    wd_->makeRegister(3000);
    Damage::flipPupilPage(wd_->registerPath());
    const QByteArray before = wd_->fileHash();
    openWindow();
    QCOMPARE(boxes_->boxes().size(), 1);
    const BoxRecorder::Box said = boxes_->boxes().at(0);
    // With no backup to offer there is nothing to ask, so the box has a single button and no
    // answer is queued.
    QCOMPARE(said.buttons, QStringList{"OK"});
    QVERIFY2(said.text.startsWith(QStringLiteral("Файл «База.mdb» повреждён")), qPrintable(said.text));
    QVERIFY2(said.text.contains(QStringLiteral("pupil-register --check --recover")), qPrintable(said.text));
    QVERIFY2(said.details.contains(QStringLiteral("Page ")), qPrintable(said.details));
    window_->choosePage(form_->TabSheet1);
    window_->typeInto(form_->Edit2, QStringLiteral("Новикова"));
    window_->click(form_->Button2);
    QCOMPARE(boxes_->boxes().size(), 2);
    QVERIFY(boxes_->texts().at(1).contains(QStringLiteral("только для чтения")));
    QCOMPARE(wd_->fileHash(), before);
    // Nothing is copied of a damaged register.
    QVERIFY(Backups::list(wd_->registerPath()).empty());
}

void BackupAtOpenTest::openBackupsDialog(const std::function<void(BackupsDialog &)> &use)
{
    window_->focusGrid();
    QWidget *top = window_->grid()->window();
    // The click goes to the native window, at a point mapped from the grid's viewport into it. Qt
    // turns a right click arriving that way into a context menu event; one sent straight to the
    // widget would bring only the mouse events and no menu.
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      window_->grid()->viewport()->mapTo(top, window_->cellCentre(0, 1)));
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QAction *entry = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Резервные копии…"))
            entry = a;
    QVERIFY(entry && entry->isEnabled());
    // The popup is closed first and the action triggered directly, so the menu is not in the
    // dialog's way. This relies on the action outliving the closing of its menu.
    menu->close();
    bool seen = false;
    // Queued before the trigger, because the call does not return while the modal dialog is open:
    // the timer fires inside the dialog's own event loop. A QVERIFY that fails in the lambda
    // leaves only the lambda, so `seen` carries the result out to the check at the end.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<BackupsDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen = true;
        use(*dialog);
        // A dialog that `use` left open is closed here, also after a failed check in `use`.
        // Otherwise the trigger would never return and the test would hang.
        if (dialog->isVisible())
            dialog->reject();
    });
    entry->trigger();
    QVERIFY(seen);
}

void BackupAtOpenTest::backupsFromMenu_listedAndOneBroughtBack()
{
    twoBackups();
    stored().run(QStringLiteral("delete from BD where № > 10"));
    openWindow(); // and a third backup, of the 10 pupils, made now
    QCOMPARE(window_->rows(), 10);
    // Another program that has the register open all along.
    OtherProgram other(wd_->registerPath());
    QCOMPARE(other.value(QStringLiteral("select count(*) from BD")).toInt(), 10);

    openBackupsDialog([&](BackupsDialog &dialog) {
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("BackupTable"));
        QVERIFY(table);
        // The newest comes first: row 0 is the copy made at this opening, row 1 that of the 10th,
        // row 2 that of the 1st. The columns are the time, the number of pupils and the size.
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("10.12.2026 08:00"));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("2000"));
        QCOMPARE(table->item(2, 1)->text(), QStringLiteral("3000"));
        QVERIFY(table->item(2, 2)->text().endsWith(QStringLiteral("КБ")));
        // Chooses the oldest row, which the button then acts on. The answer is queued between the
        // two clicks, since the question appears during the second.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(2, 0)).center());
        boxes_->answerNext(QStringLiteral("Да"));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("RestoreButton")), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    });
    QCOMPARE(boxes_->boxes().size(), 2);
    QVERIFY2(boxes_->texts().first().startsWith(QStringLiteral("Вернуть резервную копию от 01.12.2026 08:00 (учеников: 3000)?")),
             qPrintable(boxes_->texts().first()));
    QVERIFY2(boxes_->texts().at(1).startsWith(QStringLiteral("Возвращена резервная копия от 01.12.2026 08:00. Учеников в "
                                                             "реестре было: 10, стало: 3000.")),
             qPrintable(boxes_->texts().at(1)));
    QCOMPARE(window_->rows(), 3000);
    // The connection opened before the return sees the 3000 pupils. So the register has to be
    // rewritten in place under SQLite's locking: were a new file put under its name, this
    // connection would go on reading the old one and still count 10.
    QCOMPARE(other.value(QStringLiteral("select count(*) from BD")).toInt(), 3000);
    QCOMPARE(other.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
}

void BackupAtOpenTest::backupsFromMenu_declined_registerUnchanged()
{
    twoBackups();
    openWindow();
    const QByteArray before = wd_->fileHash();
    openBackupsDialog([&](BackupsDialog &dialog) {
        boxes_->answerNext(QStringLiteral("Нет"));
        // No row is clicked first. The one question recorded below shows that the dialog opens
        // with a backup already chosen.
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("RestoreButton")), Qt::LeftButton);
        // Declining goes back to the list instead of closing it; openBackupsDialog then closes the
        // dialog.
        QVERIFY(dialog.isVisible());
    });
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(wd_->fileHash(), before);
    QCOMPARE(Backups::list(wd_->registerPath()).size(), std::size_t(2));
}

void BackupAtOpenTest::indexEntryFlipped_noticedAtOpen_mended_searchFindsEveryPupil()
{
    wd_->makeRegister(3000);
    // Gives the surname to № 100, 200 and so on up to 3000, thirty pupils. № 500 is one of them,
    // and its index entry is the one flipped next, so a search through the damaged index would
    // miss a pupil who is still in the table.
    stored().run(QStringLiteral("update BD set Фамилия = 'Петров' where № % 100 = 0"));
    Damage::flipIndexEntry(wd_->registerPath(), QStringLiteral("Петров"), 500);
    {
        // Nothing in the file's structure tells: only the index against the
        // table does.
        OtherProgram other(wd_->registerPath());
        QCOMPARE(other.value(QStringLiteral("pragma quick_check")).toString(), QStringLiteral("ok"));
        QVERIFY(other.value(QStringLiteral("pragma integrity_check")).toString().contains(QStringLiteral("row 500 missing")));
    }
    openWindow();

    QCOMPARE(boxes_->boxes().size(), 1);
    const QString said = boxes_->texts().first();
    QVERIFY2(said.startsWith(QStringLiteral("В файле «База.mdb» были повреждены индексы поиска (по полю «Фамилия»): они "
                                            "построены заново")),
             qPrintable(said));
    const QString damaged = QStringLiteral("База %1 повреждён.mdb")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm")));
    QVERIFY2(said.contains(damaged), qPrintable(said));
    // The file as it was kept as the damaged register's, never as a backup;
    // the backup made is of the mended register.
    OtherProgram kept(folder() + u'/' + damaged);
    // The kept file still has its fault, which shows that it was copied before the indexes were
    // built again.
    QVERIFY(kept.value(QStringLiteral("pragma integrity_check")).toString().contains(QStringLiteral("row 500 missing")));
    const std::vector<Backups::Entry> backups = Backups::list(wd_->registerPath());
    QCOMPARE(backups.size(), std::size_t(1));
    OtherProgram backup(backups.front().path);
    QCOMPARE(backup.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    OtherProgram mended(wd_->registerPath());
    QCOMPARE(mended.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(stored().count(), 3000);

    window_->choosePage(form_->TabSheet3);
    window_->typeInto(form_->Edit1, QStringLiteral("петров"));
    window_->click(form_->Button3);
    // Typed in lower case, the word has to find the surname stored with a capital. The expected
    // number is counted in the mended file, whose index has just been checked against its table.
    QCOMPARE(window_->rows(), mended.value(QStringLiteral("select count(*) from BD where Фамилия = 'Петров'")).toInt());
}

void BackupAtOpenTest::closedRightAfterOpening_backupBegunIsFinished()
{
    // Several thousand pages: the copy and its check take a while.
    wd_->makeRegister(60000);
    // Built step by step here instead of through openWindow, so that the test can step in between
    // the end of the check and the end of the backup.
    form_ = std::make_unique<TForm1>();
    window_ = std::make_unique<WindowDriver>(WindowDriver{*form_});
    window_->show();
    QTRY_VERIFY_WITH_TIMEOUT(form_->registerGuard->check(), 30000);
    // Closed as soon as the backup has begun.
    window_.reset();
    form_.reset();

    // Nothing is waited for after the form is destroyed, so its destruction has to last until the
    // backup is finished. A half-made copy would show as a missing entry here or as a hidden file
    // in the listing below.
    const std::vector<Backups::Entry> made = Backups::list(wd_->registerPath());
    QCOMPARE(made.size(), std::size_t(1));
    QCOMPARE(pupilsIn(made.front().path), 60000);
    QCOMPARE(folderContents(folder()), QStringList{QFileInfo(made.front().path).fileName()});
}

void BackupAtOpenTest::twoWindowsAtOnce_oneBackup()
{
    wd_->makeRegister(60000);
    // Opened first and not waited for, so its check may still be running when the other window
    // opens over the same register. The large register makes the two likely to overlap.
    TForm1 second;
    WindowDriver other{second};
    other.show();
    openWindow();
    // Both windows have to be through with their opening before the count; a second backup made
    // late would otherwise be missed.
    other.waitForOpenCheck();
    QCOMPARE(Backups::list(wd_->registerPath()).size(), std::size_t(1));
    QVERIFY(boxes_->boxes().isEmpty());
}

void BackupAtOpenTest::folderNotTheUsersOwn_noBackupThere_saidOnce_data()
{
    QTest::addColumn<QString>("folderIs");
    QTest::addColumn<QString>("why");
    QTest::newRow("writable by everybody") << "0777" << "в папку могут записывать файлы другие пользователи";
    QTest::newRow("a link to another folder") << "link" << "это ссылка на другую папку, а не папка";
    QTest::newRow("another user's") << "other owner" << "папка принадлежит другому пользователю";
}

void BackupAtOpenTest::folderNotTheUsersOwn_noBackupThere_saidOnce()
{
    QFETCH(QString, folderIs);
    QFETCH(QString, why);
    if (folderIs == u"other owner" && !TestPlatform::runsAsRoot())
        QSKIP("only root can give a folder to another user");
    wd_->makeRegister(3000);
    // What another user planted: a register with a trigger, named as the
    // newest backup.
    const QTemporaryDir elsewhere;
    // For the link the file lies in the folder it points to, so it is reachable through the link
    // under the same name as in the other rows.
    const QString planted = (folderIs == u"link" ? elsewhere.path() : folder()) + QStringLiteral("/База 2026-12-31 00-00.mdb");
    if (folderIs == u"link") {
        QVERIFY(QFile::link(elsewhere.path(), folder()));
    } else {
        QVERIFY(QDir().mkdir(folder()));
        TestPlatform::setMode(folder(), folderIs == u"0777" ? 0777 : 0700);
    }
    QVERIFY(QFile::copy(wd_->registerPath(), planted));
    // The file gets the mode the program gives its own copies, so what rules it out is the folder
    // around it.
    TestPlatform::setMode(planted, 0600);
    // The owner is changed last, once the folder is filled and its mode set.
    if (folderIs == u"other owner")
        QVERIFY(TestPlatform::setOwner(folder(), TestPlatform::kNobodyIds));
    const QStringList before = folderContents(folderIs == u"link" ? elsewhere.path() : folder());
    openWindow();

    QCOMPARE(boxes_->boxes().size(), 1);
    const QString text = boxes_->texts().first();
    QVERIFY2(text.startsWith(QStringLiteral("Резервная копия реестра «База.mdb» не сделана: папка «%1» не подходит для "
                                            "резервных копий: %2.")
                                 .arg(QDir::toNativeSeparators(folder()), why)),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("Реестр открыт как обычно.")), qPrintable(text));
    // The planted file is still there and nothing stands beside it: an unsuitable folder is
    // neither written to nor tidied.
    QCOMPARE(folderContents(folderIs == u"link" ? elsewhere.path() : folder()), before);
    QVERIFY(Backups::list(wd_->registerPath()).empty());
    // Nor offered from the grid's menu.
    openBackupsDialog([&](BackupsDialog &dialog) {
        QCOMPARE(dialog.findChild<QTableWidget *>(QStringLiteral("BackupTable"))->rowCount(), 0);
    });
    // Gives the folder back before the work directory is cleared away. Only the row with another
    // owner had changed it.
    TestPlatform::setOwner(folder(), TestPlatform::currentUser());
}

void BackupAtOpenTest::filesNotTheProgramsCopies_neverOfferedListedOrCounted()
{
    twoBackups(); // 3000 pupils on 1 December 2026, 2000 on the 10th
    // Files in the user's own folder, named as copies, that the program
    // never made so: readable by others, dated ahead, a link, another
    // user's.
    const QString older = Backups::list(wd_->registerPath()).back().path;
    const QStringList planted = {QStringLiteral("База 2026-12-20 00-00.mdb"), QStringLiteral("База 2099-01-01 00-00.mdb"),
                                 QStringLiteral("База 2026-12-21 00-00.mdb"), QStringLiteral("База 2026-12-22 00-00.mdb")};
    for (const QString &name : planted.mid(0, 2))
        QVERIFY(QFile::copy(older, folder() + u'/' + name));
    // The first file differs from a proper copy by its mode. The second gets the proper mode, so
    // that its date in 2099 is all that rules it out.
    TestPlatform::setMode(folder() + u'/' + planted[0], 0644);
    TestPlatform::setMode(folder() + u'/' + planted[1], 0600);
    QVERIFY(QFile::link(older, folder() + u'/' + planted[2]));
    // Only root can give a file away, so the fourth name exists only in a run as root; the loop at
    // the end leaves it out otherwise.
    if (TestPlatform::runsAsRoot()) {
        QVERIFY(QFile::copy(older, folder() + u'/' + planted[3]));
        TestPlatform::setMode(folder() + u'/' + planted[3], 0600);
        QVERIFY(TestPlatform::setOwner(folder() + u'/' + planted[3], TestPlatform::kNobodyIds));
    }
    QCOMPARE(Backups::list(wd_->registerPath()).size(), std::size_t(2));

    // A damaged register offers the newest of the program's own copies.
    Damage::flipPupilPage(wd_->registerPath());
    boxes_->answerNext(QStringLiteral("Нет"));
    openWindow();
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY2(boxes_->texts().first().contains(QStringLiteral("от 10.12.2026 08:00 (учеников: 2000)")),
             qPrintable(boxes_->texts().first()));
    openBackupsDialog([&](BackupsDialog &dialog) {
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("BackupTable"));
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("10.12.2026 08:00"));
    });
    // The keeping rule never counts them, nor removes them.
    Backups::prune(wd_->registerPath(), QDateTime::currentDateTime());
    // The link is asked about as a link first, because exists() follows it: had the rule removed
    // the older backup, a link still in place would count as missing.
    for (const QString &name : planted)
        if (name != planted[3] || TestPlatform::runsAsRoot())
            QVERIFY2(QFileInfo(folder() + u'/' + name).isSymLink() || QFileInfo::exists(folder() + u'/' + name),
                     qPrintable(name));
}

PUPIL_GUI_TEST_MAIN(BackupAtOpenTest)
#include "tst_backupatopen.moc"

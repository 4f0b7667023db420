// The grid's context menu and its keys, driven in the real window: the
// right mouse button on a cell and the Menu key open it; «Печать…» shows
// the list in Qt's print preview, «Сохранить как…» writes it where the save
// dialog says; Ctrl+P and Ctrl+S do the same anywhere in the window but in a
// cell being typed into, Ctrl+Z while the grid has the focus; a closed or empty view says why nothing can be printed or saved.

#include "support/Dialogs.h"
#include "support/GuiTestMain.h"
#include "support/ListReading.h"
#include "support/TestRegister.h"
#include "support/WindowTest.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPrintDialog>
#include <QTimer>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

const QList<RegisterSchema::Pupil> kPupils = {
    {"Волков", "Борис", "Ильич", "01.02.2011", "7А", "Школа № 10", "Тверь", "ул. Мира; д. 5", "0123"},
    {"Абрамов", "Глеб", "", "", "10Б", "Школа № 2", "", "", ""},
    {"Гусева", "Анна", "Олеговна", "", "7А", "", "", "", ""},
};

// A click of the right mouse button as the window system delivers it: the
// press, then the context menu it asks for, then the release.
void rightClick(QWidget *widget, const QPoint &pos)
{
    QWidget *top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, Qt::NoModifier, widget->mapTo(top, pos));
}

const QStringList kEntries = {"Печать…", "Сохранить как…", "-", "!Вернуть удалённого (никто не удалён)",
                              "Резервные копии…"};

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class GridMenuTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init()
    {
        setUpWindowTest();
        dialogs_ = std::make_unique<DialogRecorder>();
    }
    void cleanup()
    {
        if (QMenu *m = openMenu())
            m->close();
        tearDownWindowTest();
        dialogs_.reset();
    }

    void rightClickOnCell_opensMenu();
    void menuKey_opensMenuAtCurrentCell();
    void closedOrEmptyView_entriesAndKeysSayWhy_data();
    void closedOrEmptyView_entriesAndKeysSayWhy();
    void print_previewOfTheViewAsShown_data();
    void print_previewOfTheViewAsShown();
    void save_eachFormatAsTheGridShowsIt_data();
    void save_eachFormatAsTheGridShowsIt();
    void save_cancelled_nothingWritten();
    void printToFile_offersTheRegistersFolder_ownerOnly();
    void keys_anywhereInTheWindow_cellEditorKeepsThem();
    void ctrlZ_inCellEditor_undoesTyping();

private:
    void searchClass(const QString &cls);
    std::unique_ptr<DialogRecorder> dialogs_;
};

void GridMenuTest::searchClass(const QString &cls)
{
    window_->choosePage(form_->TabSheet3);
    window_->typeInto(form_->Edit1, cls);
    window_->click(form_->RadioButton3); // "По классу"
    window_->click(form_->Button3);
}

void GridMenuTest::rightClickOnCell_opensMenu()
{
    openWindowWith(kPupils);
    const QPoint cell = window_->cellCentre(1, window_->columnOf("Имя"));
    rightClick(window_->grid()->viewport(), cell);
    QMenu *menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(menuEntries(menu), kEntries);
    // The keys each entry has are shown beside it.
    QCOMPARE(menu->actions().first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    QCOMPARE(menu->actions().at(3)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    QVERIFY(menu->geometry().contains(window_->grid()->viewport()->mapToGlobal(cell) + QPoint(2, 2)));
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!openMenu());
    QVERIFY(boxes_->boxes().isEmpty());
    QVERIFY(dialogs_->previews().isEmpty());
}

void GridMenuTest::menuKey_opensMenuAtCurrentCell()
{
    openWindowWith(kPupils);
    window_->focusGrid();
    window_->clickCell(2, "Имя");
    QTest::keyClick(window_->grid(), Qt::Key_Menu);
    QMenu *menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(menuEntries(menu), kEntries);
    const QRect cell = window_->grid()->visualRect(window_->grid()->currentIndex());
    // At the cell, as far as the screen lets it be.
    const QPoint centre = window_->grid()->viewport()->mapToGlobal(cell.center());
    QCOMPARE(menu->geometry().top(), centre.y());
    QVERIFY(menu->geometry().left() <= centre.x() && centre.x() <= menu->geometry().right());
    chooseEntry(menu, "Печать…");
    QTRY_COMPARE(dialogs_->previews().size(), 1);
}

void GridMenuTest::closedOrEmptyView_entriesAndKeysSayWhy_data()
{
    QTest::addColumn<bool>("registerFile");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no register: the view is closed") << false << "таблица закрыта";
    QTest::newRow("no pupils yet") << true << "список пуст";
}

void GridMenuTest::closedOrEmptyView_entriesAndKeysSayWhy()
{
    QFETCH(bool, registerFile);
    QFETCH(QString, reason);
    if (registerFile)
        openWindowWith({});
    else
        openWindow();
    boxes_->clear();
    window_->focusGrid();
    rightClick(window_->grid()->viewport(), window_->cellCentre(0, 1));
    QMenu *menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(menuEntries(menu), (QStringList{"!Печать… (" + reason + ")", "!Сохранить как… (" + reason + ")", "-",
                                             "!Вернуть удалённого (никто не удалён)", "Резервные копии…"}));
    menu->close();
    QTRY_VERIFY(!openMenu());
    for (const Qt::Key key : {Qt::Key_P, Qt::Key_S, Qt::Key_Z})
        window_->key(key, Qt::ControlModifier);
    QCOMPARE(boxes_->texts(), (QStringList{"Печать невозможна: " + reason + ".", "Сохранение невозможно: " + reason + ".",
                                           "Вернуть удалённого ученика нельзя: никто не удалён."}));
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::NoIcon);
    QVERIFY(dialogs_->previews().isEmpty());
    QVERIFY(dialogs_->saveDialogs().isEmpty());
}

void GridMenuTest::print_previewOfTheViewAsShown_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("Ctrl+P") << false;
    QTest::newRow("the menu's entry") << true;
}

void GridMenuTest::print_previewOfTheViewAsShown()
{
    QFETCH(bool, fromMenu);
    openWindowWith(kPupils);
    searchClass(QStringLiteral("7а"));
    QCOMPARE(window_->shown("Фамилия"), (QStringList{"Волков", "Гусева"}));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    dialogs_->printNextInto(pdf);
    window_->focusGrid();
    if (fromMenu) {
        rightClick(window_->grid()->viewport(), window_->cellCentre(0, 1));
        QVERIFY(openMenu());
        chooseEntry(openMenu(), "Печать…");
    } else {
        window_->key(Qt::Key_P, Qt::ControlModifier);
    }
    QTRY_COMPARE(dialogs_->previews().size(), 1);
    const DialogRecorder::Preview &preview = dialogs_->previews().first();
    QCOMPARE(preview.caption, QStringLiteral("Печать: Список учеников — класс 7а"));
    QCOMPARE(preview.pages, 1);
    QCOMPARE(preview.orientation, QPageLayout::Landscape);
    // What the preview's print button gives: the same pages.
    const QString text = ListReading::pdfPages(pdf).join(u'\f');
    QVERIFY2(text.contains(QStringLiteral("Список учеников — класс 7а")), qPrintable(text));
    QVERIFY(text.indexOf(QStringLiteral("Волков")) < text.indexOf(QStringLiteral("Гусева")));
    QVERIFY(!text.contains(QStringLiteral("Абрамов")));
    QVERIFY(text.contains(QStringLiteral("Всего учеников: 2")));
    QVERIFY(text.contains(QStringLiteral("Стр. 1 из 1")));
    QVERIFY(boxes_->boxes().isEmpty());
}

void GridMenuTest::save_eachFormatAsTheGridShowsIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("csv") << "список.csv" << 1 << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("xlsx") << "список.xlsx" << 0 << QByteArray("PK");
    QTest::newRow("pdf") << "список.pdf" << 2 << QByteArray("%PDF");
    QTest::newRow("another extension: as the filter says") << "список.txt" << 1 << QByteArray("\xEF\xBB\xBF");
}

void GridMenuTest::save_eachFormatAsTheGridShowsIt()
{
    QFETCH(QString, name);
    QFETCH(int, filter);
    QFETCH(QByteArray, start);
    openWindowWith(kPupils);
    window_->click(form_->RadioButton4); // by surname
    boxes_->clear();
    // The user put Класс first and widened Имя.
    QHeaderView *header = window_->grid()->horizontalHeader();
    header->moveSection(header->visualIndex(window_->columnOf("Класс")), 0);
    header->resizeSection(window_->columnOf("Имя"), 300);
    const QString file = wd_->path() + u'/' + name;
    dialogs_->saveNextAs(file, filter);
    window_->focusGrid();
    window_->key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(dialogs_->saveDialogs().size(), 1);
    const DialogRecorder::SaveDialog &dialog = dialogs_->saveDialogs().first();
    // The workbook first and offered, since a spreadsheet reading a CSV file
    // loses the zero of «0123».
    QCOMPARE(dialog.filters, (QStringList{"Книга Excel (*.xlsx)", "Таблица CSV (*.csv)", "Документ PDF (*.pdf)"}));
    QCOMPARE(dialog.selectedFilter, QStringLiteral("Книга Excel (*.xlsx)"));
    QCOMPARE(dialog.defaultSuffix, QStringLiteral("xlsx"));
    QCOMPARE(QFileInfo(dialog.suggested).fileName(), QStringLiteral("Список учеников по фамилии.xlsx"));
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Записано учеников: 3 в «%1».").arg(file)});
    const QByteArray bytes = readAll(file);
    QVERIFY(bytes.startsWith(start));
    if (start.startsWith("\xEF")) {
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.value(0), QStringLiteral("Класс;№;Фамилия;Имя;Отчество;Дата рождения;Школа;Город;Адрес;"
                                                "Домашний телефон"));
        QCOMPARE(lines.value(1), QStringLiteral("10Б;2;Абрамов;Глеб;;;Школа № 2;;;"));
        QCOMPARE(lines.value(2), QStringLiteral("7А;1;Волков;Борис;Ильич;01.02.2011;Школа № 10;Тверь;"
                                                "\"ул. Мира; д. 5\";0123"));
    }
}

void GridMenuTest::save_cancelled_nothingWritten()
{
    openWindowWith(kPupils);
    boxes_->clear();
    rightClick(window_->grid()->viewport(), window_->cellCentre(0, 1));
    QVERIFY(openMenu());
    chooseEntry(openMenu(), "Сохранить как…");
    QTRY_COMPARE(dialogs_->saveDialogs().size(), 1);
    QCOMPARE(QDir(wd_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"База.mdb"});
    QVERIFY(boxes_->boxes().isEmpty());
}

void GridMenuTest::printToFile_offersTheRegistersFolder_ownerOnly()
{
    // A register in a folder of its own, neither the working folder nor the
    // home folder.
    TestRegister reg;
    QVERIFY(reg.isValid());
    reg.fill(3);
    const QString folder = QFileInfo(reg.connectionString()).absolutePath();
    openWindowOn(reg.connectionString());
    QString offered, written;
    // The user presses the preview's print button, picks printing into a
    // file in Qt's print dialog and prints where it offers.
    PrintPreview::setHook([&](QPrintPreviewDialog &preview) {
        QAction *print = nullptr;
        for (QAction *a : preview.findChildren<QAction *>())
            if (a->text() == u"Print" || a->text() == u"Печать")
                print = a;
        QVERIFY(print);
        QTimer::singleShot(0, &preview, [&] {
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
            auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
            QVERIFY(printers && file);
            printers->setCurrentIndex(printers->count() - 1); // into a file (PDF)
            offered = file->text();
            // Should Qt's dialog refuse the file with a box of its own, the
            // box is answered and the dialog closed.
            QTimer::singleShot(500, dialog, [] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    box->reject();
            });
            for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>()->buttons())
                if (dialog->findChild<QDialogButtonBox *>()->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    QTest::mouseClick(b, Qt::LeftButton);
            if (dialog->isVisible())
                dialog->reject();
        });
        print->trigger();
        written = preview.printer()->outputFileName();
    });
    window_->focusGrid();
    window_->key(Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(offered, QDir(folder).filePath(QStringLiteral("Список учеников.pdf")));
    QCOMPARE(written, offered);
    QVERIFY(ListReading::pdfPages(written).join(u' ').contains(QStringLiteral("Всего учеников: 3")));
    QCOMPARE(QFile::permissions(written) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner);
}

void GridMenuTest::keys_anywhereInTheWindow_cellEditorKeepsThem()
{
    openWindowWith(kPupils);
    // After a search the focus is still on the search page: the keys act
    // on the list the grid shows.
    searchClass(QStringLiteral("7а"));
    QVERIFY(form_->TabSheet3->isAncestorOf(QApplication::focusWidget()));
    window_->key(Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(dialogs_->previews().size(), 1);
    QCOMPARE(dialogs_->previews().first().caption, QStringLiteral("Печать: Список учеников — класс 7а"));
    window_->key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(dialogs_->saveDialogs().size(), 1);
    QCOMPARE(QFileInfo(dialogs_->saveDialogs().first().suggested).fileName(),
             QStringLiteral("Список учеников — класс 7а.xlsx"));
    // In a field of another page as well; Ctrl+Z there is the field's own.
    window_->choosePage(form_->TabSheet1);
    QTest::mouseClick(form_->Edit2, Qt::LeftButton);
    QTRY_VERIFY(form_->Edit2->hasFocus());
    for (const Qt::Key key : {Qt::Key_P, Qt::Key_S, Qt::Key_Z})
        window_->key(key, Qt::ControlModifier);
    QCOMPARE(dialogs_->previews().size(), 2);
    QCOMPARE(dialogs_->saveDialogs().size(), 2);
    QVERIFY(boxes_->boxes().isEmpty());
    // In the grid's cell editor they are the editor's: nothing opens, and
    // the typing goes on.
    window_->focusGrid();
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Ёжиков"));
    QVERIFY(window_->editing());
    window_->key(Qt::Key_P, Qt::ControlModifier);
    window_->key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(dialogs_->previews().size(), 2);
    QCOMPARE(dialogs_->saveDialogs().size(), 2);
    QVERIFY(boxes_->boxes().isEmpty());
    QVERIFY(window_->editing());
    QCOMPARE(form_->ADOQuery1->state(), RecordView::State::Edit);
}

void GridMenuTest::ctrlZ_inCellEditor_undoesTyping()
{
    openWindowWith(kPupils);
    window_->focusGrid();
    window_->clickCell(0, "Фамилия");
    window_->type(QStringLiteral("Новая"));
    QVERIFY(window_->editing());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    const QString typed = editor->text();
    window_->key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(editor->text() != typed);
    QVERIFY(boxes_->boxes().isEmpty());
}

PUPIL_GUI_TEST_MAIN(GridMenuTest)
#include "tst_gridmenu.moc"

// Qt's own texts (menus, buttons and dialogs the program does not label
// itself) come out Russian once the program's application object exists,
// and the program's boxes keep the texts they set themselves.

#include "controls/MessageBoxes.h"
#include "support/BoxRecorder.h"
#include "support/GuiTestMain.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <memory>

// Checks what Qt labels by itself and what the program labels, each through real widgets rather
// than through a translator. Two tests read a line edit's menu and a file dialog directly; the
// other two are table-driven, Qt Test running them once for each row of the `_data` slot of the
// same name. The last test goes the other way: it calls `MessageBoxes` and compares what
// `BoxRecorder` noted, so a translation that overrode the program's own captions or buttons would
// show up there.
class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void lineEditContextMenu_russian();
    void standardButton_russian_data();
    void standardButton_russian();
    void fileDialog_russian();
    void programBox_keepsItsTexts_data();
    void programBox_keepsItsTexts();
};

void TranslationTest::lineEditContextMenu_russian()
{
    QLineEdit edit;
    // The caller owns this menu. Declared after `edit`, it is destroyed first, while the line edit
    // it belongs to still exists.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // Qt puts the shortcut after a tab in the action's text; only the part before the tab is
    // compared, so key bindings do not matter here.
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().section(u'\t', 0, 0);
    QCOMPARE(texts, (QStringList{"&Отменить действие", "&Повторить действие", "&Вырезать", "&Копировать",
                                 "В&ставить", "Удалить", "Выделить всё"}));
}

void TranslationTest::standardButton_russian_data()
{
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("Cancel") << QDialogButtonBox::Cancel << QStringLiteral("Отмена");
    QTest::newRow("Save") << QDialogButtonBox::Save << QStringLiteral("Сохранить");
    QTest::newRow("Close") << QDialogButtonBox::Close << QStringLiteral("Закрыть");
}

void TranslationTest::standardButton_russian()
{
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(QString, text);
    QDialogButtonBox box(button);
    QCOMPARE(box.button(button)->text(), text);
}

void TranslationTest::fileDialog_russian()
{
    QFileDialog dialog;
    // The label and button box looked up below are widgets of Qt's own dialog, so the platform's
    // dialog must be ruled out before they are searched for.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QLabel *fileName = dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"));
    QVERIFY(fileName);
    QCOMPARE(fileName->text(), QStringLiteral("&Имя файла:"));
    const QDialogButtonBox *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
}

void TranslationTest::programBox_keepsItsTexts_data()
{
    // Selects the case of the switch in the test, so the numbers here and there must stay in step.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    const QString title = MessageBoxes::applicationTitle();
    QTest::newRow("delete confirmation") << 0 << "Confirm" << "Delete record?" << QStringList{"OK", "Cancel"};
    // The test passes "EDbError" and "нет"; the colon between them and the full stop are expected
    // from `applicationError`. Row 2 expects the full stop too, row 3 its text unchanged.
    QTest::newRow("application error") << 1 << "Application Error" << "EDbError: нет." << QStringList{"OK"};
    QTest::newRow("error") << 2 << title << "нет." << QStringList{"OK"};
    QTest::newRow("information") << 3 << title << "есть" << QStringList{"OK"};
    QTest::newRow("question") << 4 << title << "да?" << QStringList{"Да", "Нет"};
}

void TranslationTest::programBox_keepsItsTexts()
{
    QFETCH(int, which);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    BoxRecorder boxes;
    switch (which) {
    case 0: MessageBoxes::confirmDelete(); break;
    case 1: MessageBoxes::applicationError(QStringLiteral("EDbError"), QStringLiteral("нет")); break;
    case 2: MessageBoxes::error(QStringLiteral("нет")); break;
    case 3: MessageBoxes::information(QStringLiteral("есть")); break;
    case 4: MessageBoxes::question(QStringLiteral("да?")); break;
    }
    // Also guards `first()` below: a `which` without a case shows no box and ends here.
    QCOMPARE(boxes.boxes().size(), 1);
    const BoxRecorder::Box &box = boxes.boxes().first();
    QCOMPARE(box.caption, caption);
    QCOMPARE(box.text, text);
    // Both lists are sorted because the order of buttons in a box depends on the platform's style;
    // only the set of labels counts.
    QStringList shown = box.buttons;
    shown.sort();
    buttons.sort();
    QCOMPARE(shown, buttons);
}

PUPIL_GUI_TEST_MAIN(TranslationTest)
#include "tst_translation.moc"

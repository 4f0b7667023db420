/*
 * Asks how to reach a register when the folder holds none. ask() turns the button pressed into a
 * Choice, and three further functions put the follow-up questions: a folder, an Access file or a
 * server address. They do not call one another, so going from the choice to its question is left
 * to the caller. Every dialog is fully set up before an installed hook answers it in place of
 * exec(), so the hook sees what the user would.
 */
#include "controls/FirstStartDialog.h"
#include "controls/MessageBoxes.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace FirstStartDialog {

namespace {

Hooks &hooks()
{
    static Hooks h;
    return h;
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString chosenIn(QFileDialog &dialog)
{
    // One hook serves both the folder and the file dialog; its path is returned unchecked.
    if (hooks().file)
        return hooks().file(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

Choice ask(const QString &folder)
{
    QMessageBox box(QMessageBox::NoIcon, MessageBoxes::applicationTitle(),
                    QStringLiteral("В папке «%1» нет реестра учеников.\n\n"
                                   "Создать в ней новый пустой реестр, открыть другую папку с реестром, перенести "
                                   "учеников из базы данных Microsoft Access или подключиться к реестру на сервере "
                                   "PostgreSQL?")
                        .arg(shownPath(folder)));
    // The box owns the buttons it adds, so these pointers are only good for the comparisons below,
    // while the box lives.
    QPushButton *create = box.addButton(QStringLiteral("Создать новый реестр"), QMessageBox::AcceptRole);
    QPushButton *open = box.addButton(QStringLiteral("Открыть папку с реестром…"), QMessageBox::ActionRole);
    QPushButton *import = box.addButton(QStringLiteral("Перенести реестр из Access…"), QMessageBox::ActionRole);
    QPushButton *connect = box.addButton(QStringLiteral("Подключиться к серверу…"), QMessageBox::ActionRole);
    // Escape and the close box leave without a register; QMessageBox takes
    // them only with a button to press, which is never shown.
    QPushButton *quit = box.addButton(QMessageBox::Cancel);
    quit->hide();
    box.setDefaultButton(create);
    box.setEscapeButton(quit);
    // Stays null when the hook returns nullptr; that equals none of the four buttons and so ends
    // as Quit.
    QAbstractButton *pressed = nullptr;
    if (hooks().choice) {
        pressed = hooks().choice(box);
    } else {
        box.exec();
        pressed = box.clickedButton();
    }
    if (pressed == create)
        return Choice::Create;
    if (pressed == open)
        return Choice::OpenFolder;
    if (pressed == import)
        return Choice::ImportAccess;
    if (pressed == connect)
        return Choice::Connect;
    return Choice::Quit;
}

QString chooseFolder(const QString &start)
{
    QFileDialog dialog(nullptr, QStringLiteral("Папка с реестром учеников"), start);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt heeds this option only in the Directory mode set just before.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return chosenIn(dialog);
}

QString chooseAccessFile(const QString &start)
{
    QFileDialog dialog(nullptr, QStringLiteral("Реестр в базе данных Microsoft Access"), start);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("База данных Access (*.mdb)"), QStringLiteral("Все файлы (*)")});
    return chosenIn(dialog);
}

std::optional<QString> serverAddress()
{
    QInputDialog dialog;
    dialog.setWindowTitle(MessageBoxes::applicationTitle());
    dialog.setLabelText(QStringLiteral("Адрес реестра на сервере PostgreSQL, вида\n"
                                       "postgresql://пользователь@сервер/база (без пароля):"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(QStringLiteral("postgresql://"));
    dialog.setOkButtonText(QStringLiteral("Подключиться"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    // The hook's answer goes back as it is, without the trimming that typed text gets.
    if (hooks().address)
        return hooks().address(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An accepted but blank field gives an empty string, which the caller can tell from the
    // nullopt of a cancelled dialog.
    return dialog.textValue().trimmed();
}

// Replaces all three hooks together; a member left empty brings its real dialog back.
void setHooks(Hooks h)
{
    hooks() = std::move(h);
}

} // namespace FirstStartDialog

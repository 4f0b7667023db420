/*
 * Asks the user what to do when a folder holds no register, and collects the answers that the
 * choice may need: a folder, an Access file, a server address or a confirmation. The folder's
 * state selects both the wording and the set of buttons, and the pressed button is mapped back to
 * a choice. Nothing is created, opened or connected here; the callers get plain values and act on
 * them. The dialogs built here consult one shared set of hooks before they run modally, so a hook
 * has to be set before its dialog is asked for.
 */
#include "controls/FirstStartDialog.h"
#include "controls/MessageBoxes.h"
#include "data/schema/RegisterSchema.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace FirstStartDialog {

namespace {

// Built on the first call and kept for the life of the program; a hook that is empty means that
// the real dialog runs.
Hooks &hooks()
{
    static Hooks h;
    return h;
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The hook receives the dialog fully set up and its answer is returned as it is, without the
// dialog being run. An empty string stands for a cancelled dialog, so callers need no separate
// flag.
QString chosenIn(QFileDialog &dialog)
{
    if (hooks().file)
        return hooks().file(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// What the dialog says of the folder, by what is known of it.
QString question(const QString &folder, Folder state)
{
    switch (state) {
    case Folder::RememberedMissing:
        return QStringLiteral("Папка «%1» с реестром не найдена: возможно, не подключён диск или сетевая папка.\n\n"
                              "Подключите диск или сетевую папку и нажмите «Проверить снова» или откройте другую "
                              "папку с реестром.")
            .arg(shownPath(folder));
    // Both markers are filled by one arg() call: in a chain of two, a folder whose own name
    // contains «%2» would have the file name put into it.
    case Folder::RememberedEmpty:
        return QStringLiteral("В папке «%1» больше нет реестра учеников: файл «%2» не найден — возможно, "
                              "он удалён, переименован или перенесён.\n\n"
                              "Верните его и нажмите «Проверить снова» или откройте другую папку с реестром.")
            .arg(shownPath(folder), RegisterSchema::kRegisterFile);
    // Leaves the switch for the text below it, which also gives the function a return value on
    // every path.
    case Folder::WithoutRegister:
        break;
    }
    return QStringLiteral("В папке «%1» нет реестра учеников.\n\n"
                          "Создать в ней новый пустой реестр, открыть другую папку с реестром, перенести "
                          "учеников из базы данных Microsoft Access или подключиться к реестру на сервере "
                          "PostgreSQL?")
        .arg(shownPath(folder));
}

} // namespace

Choice ask(const QString &folder, Folder state)
{
    QMessageBox box(QMessageBox::NoIcon, MessageBoxes::applicationTitle(), question(folder, state));
    std::vector<std::pair<QAbstractButton *, Choice>> offered;
    // Remembers each button with its choice, so that the answer is found by the button itself and
    // not by its caption. The quit buttons are added without it on purpose: not being in the list,
    // they end in the Quit at the bottom.
    const auto offer = [&](const QString &text, QMessageBox::ButtonRole role, Choice choice) {
        QPushButton *b = box.addButton(text, role);
        offered.emplace_back(b, choice);
        return b;
    };
    QPushButton *preferred = nullptr;
    QPushButton *quit = nullptr;
    if (state == Folder::WithoutRegister) {
        preferred = offer(QStringLiteral("Создать новый реестр"), QMessageBox::AcceptRole, Choice::Create);
        offer(QStringLiteral("Открыть папку с реестром…"), QMessageBox::ActionRole, Choice::OpenFolder);
        offer(QStringLiteral("Перенести реестр из Access…"), QMessageBox::ActionRole, Choice::ImportAccess);
        offer(QStringLiteral("Подключиться к серверу…"), QMessageBox::ActionRole, Choice::Connect);
        // Escape and the close box leave without a register; QMessageBox
        // takes them only with a button to press, which is never shown.
        quit = box.addButton(QMessageBox::Cancel);
        quit->hide();
    } else {
        // Nothing here makes a register by a mere Enter: the office's
        // register is most likely on a disk that is not plugged in. Six
        // buttons do not fit side by side on a small screen: they stand one
        // above the other, in the order added, «Выйти» last.
        preferred = offer(QStringLiteral("Проверить снова"), QMessageBox::ActionRole, Choice::LookAgain);
        offer(QStringLiteral("Открыть другую папку…"), QMessageBox::ActionRole, Choice::OpenFolder);
        offer(QStringLiteral("Создать новый реестр…"), QMessageBox::ActionRole, Choice::Create);
        offer(QStringLiteral("Перенести реестр из Access…"), QMessageBox::ActionRole, Choice::ImportAccess);
        offer(QStringLiteral("Подключиться к серверу…"), QMessageBox::ActionRole, Choice::Connect);
        quit = box.addButton(QStringLiteral("Выйти"), QMessageBox::RejectRole);
        // The button box is the message box's own child and has to be looked up by type; if none
        // is found, the buttons merely keep their usual row.
        if (auto *buttons = box.findChild<QDialogButtonBox *>())
            buttons->setOrientation(Qt::Vertical);
    }
    box.setDefaultButton(preferred);
    // Escape and the close box count as a press of this button, so both come out as Quit.
    box.setEscapeButton(quit);
    QAbstractButton *pressed = nullptr;
    if (hooks().choice) {
        // A hook answers with the button it would press; a null pointer, or a button that was not
        // offered, is taken as Quit.
        pressed = hooks().choice(box);
    } else {
        box.exec();
        pressed = box.clickedButton();
    }
    for (const auto &[button, choice] : offered)
        if (pressed == button)
            return choice;
    return Choice::Quit;
}

// Only returns the answer; creating is left to the caller. A missing folder gets its own question
// because the folder itself would be made too, while the other states share the second one.
bool confirmNewRegister(const QString &folder, Folder state)
{
    if (state == Folder::RememberedMissing)
        return MessageBoxes::confirm(
            QStringLiteral("Папка «%1» не найдена. Создать её заново и в ней новый реестр?\n\n"
                           "Ученики прежнего реестра в новый не попадут. Если реестр на флешке, внешнем диске "
                           "или в сетевой папке, нажмите «Отмена», подключите их и затем «Проверить снова».")
                .arg(shownPath(folder)),
            QStringLiteral("Создать папку и реестр"));
    return MessageBoxes::confirm(QStringLiteral("В папке «%1» нет файла «%2». Создать в ней новый реестр?\n\n"
                                                "Ученики прежнего реестра в новый не попадут.")
                                     .arg(shownPath(folder), RegisterSchema::kRegisterFile),
                                 QStringLiteral("Создать реестр"));
}

QString chooseFolder(const QString &start)
{
    QFileDialog dialog(nullptr, QStringLiteral("Папка с реестром учеников"), start);
    dialog.setFileMode(QFileDialog::Directory);
    // Takes effect only together with the Directory mode set above.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return chosenIn(dialog);
}

QString chooseAccessFile(const QString &start)
{
    QFileDialog dialog(nullptr, QStringLiteral("Реестр в базе данных Microsoft Access"), start);
    // One file that already exists, so the list of selected files holds a single name when the
    // dialog is accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("База данных Access (*.mdb)"), QStringLiteral("Все файлы (*)")});
    return chosenIn(dialog);
}

// No value means cancelled, which differs from an empty string: that is what comes back when the
// field was cleared and then accepted.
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
    // The hook's answer skips the trimming below, so it has to be given in its final form.
    if (hooks().address)
        return hooks().address(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue().trimmed();
}

// Replaces the whole set at once: a hook left empty in the new set brings its real dialog back,
// even if it was set before.
void setHooks(Hooks h)
{
    hooks() = std::move(h);
}

} // namespace FirstStartDialog

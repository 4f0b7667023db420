#pragma once

#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QFileDialog;
class QInputDialog;
class QMessageBox;

// What the program started from the desktop menu asks when the register's
// folder holds no register: the choice of a way to a register, and then the
// folder, the Access file or the server's address. Everything goes through
// here, so that a test can answer (and look) as the user would.
namespace FirstStartDialog {

enum class Choice { Create, OpenFolder, ImportAccess, Connect, LookAgain, Quit };

// What is known of the folder the dialog is about.
enum class Folder {
    // No register was ever there: a first start's folder, or one the user
    // has just chosen.
    WithoutRegister,
    // The register's folder remembered from an earlier start is missing,
    // is no folder or cannot be entered: a stick pulled out, a network
    // folder not mounted, a folder renamed.
    RememberedMissing,
    // The register's folder remembered is there, but "База.mdb" is not.
    RememberedEmpty,
};

// A folder WithoutRegister: the four ways, «Создать новый реестр» the
// default; Escape and the close box give Quit.
// A folder remembered: says what is wrong with it and offers «Проверить
// снова» (the default, for once the disk is plugged in or the file is back),
// another folder, a new register, the Access file and the server, none of
// them the default, and «Выйти», also the Escape key and the close box.
Choice ask(const QString &folder, Folder state = Folder::WithoutRegister);

// Asked before a new register is made in a remembered folder's place: the
// folder is named, and the default answer is no. True to go on.
bool confirmNewRegister(const QString &folder, Folder state);

// Qt's folder dialog, starting at `start`; empty when cancelled.
QString chooseFolder(const QString &start);
// Qt's file dialog for an Access database, starting at `start`; empty when
// cancelled.
QString chooseAccessFile(const QString &start);
// The libpq address of a register on a server; nothing when cancelled.
std::optional<QString> serverAddress();

// A test answers instead of the user. `choice` gets the box and returns
// the button pressed (nullptr: the close box); `file` gets the file or
// folder dialog and returns the path chosen; `address` gets the dialog and
// returns what was typed.
struct Hooks {
    std::function<QAbstractButton *(QMessageBox &box)> choice;
    std::function<QString(QFileDialog &dialog)> file;
    std::function<std::optional<QString>(QInputDialog &dialog)> address;
};
void setHooks(Hooks hooks);

} // namespace FirstStartDialog

#include "app/FirstStart.h"
#include "app/AccessOffer.h"
#include "app/RegisterPlace.h"
#include "app/Startup.h"
#include "app/Unit1.h"
#include "controls/FirstStartDialog.h"
#include "controls/MessageBoxes.h"
#include "data/schema/DbError.h"
#include "data/engines/choice/Engines.h"
#include "data/files/RegisterFile.h"
#include "data/schema/RegisterSchema.h"
#include "data/view/RecordView.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {


QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool holdsRegister(const QString &folder)
{
    const QFileInfo info(QDir(folder).filePath(RegisterSchema::kRegisterFile));
    return info.exists() || info.isSymLink();
}

// A folder one can move into and read.
bool enterable(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isExecutable();
}

// What the dialog says of a folder that holds no register. The folder
// remembered is where the office keeps its register: that it is not there
// is said as it is, never taken for a first start's empty folder.
FirstStartDialog::Folder stateOf(const QString &folder, bool remembered)
{
    if (!remembered)
        return FirstStartDialog::Folder::WithoutRegister;
    return enterable(folder) ? FirstStartDialog::Folder::RememberedEmpty : FirstStartDialog::Folder::RememberedMissing;
}

// Moves into the folder, made first when asked; the error box says when
// that cannot be done.
bool enter(const QString &folder, bool make)
{
    if (make && !QDir().mkpath(folder)) {
        MessageBoxes::error(QStringLiteral("Не удалось создать папку «%1»").arg(shown(folder)));
        return false;
    }
    if (!QDir::setCurrent(folder)) {
        MessageBoxes::error(QStringLiteral("Не удалось открыть папку «%1»").arg(shown(folder)));
        return false;
    }
    return true;
}

// Moves into the folder a new register is to be made in, made first. In a
// remembered folder's place only once the user has confirmed it, since the
// office's register is most likely on a disk not plugged in.
bool enterForNewRegister(const QString &folder, FirstStartDialog::Folder state)
{
    if (state != FirstStartDialog::Folder::WithoutRegister && !FirstStartDialog::confirmNewRegister(folder, state))
        return false;
    return enter(folder, true);
}

int openFolderRegister(const FirstStart::WindowFactory &create, const QString &folder)
{
    RegisterPlace::rememberFolder(folder);
    return Startup::runMainWindow([&create] { return create({}); }, Startup::Register::WorkingDirectoryFile);
}

// A server typed in the dialog is remembered only once its register has
// opened: an address mistyped or a register not made yet brings the dialog
// back at the next start instead of the same failure.
int openServerRegister(const FirstStart::WindowFactory &create, const QString &address, bool remember)
{
    return Startup::runMainWindow(
        [&] {
            std::unique_ptr<TForm1> form = create(address);
            if (remember && form->ADOQuery1->isActive())
                RegisterPlace::rememberServer(address);
            return form;
        },
        Startup::Register::Server);
}

// Why a typed address is refused; empty when it is taken. It is kept in the
// user's settings, so a password in it would lie there in the open.
QString addressFault(const QString &address)
{
    if (!Engines::namesServer(address))
        return QStringLiteral("«%1» — не адрес реестра на сервере: ожидается адрес вида "
                              "postgresql://пользователь@сервер/база")
            .arg(address);
    if (Engines::hasPassword(address))
        return QStringLiteral("Пароль в адресе не принимается: адрес запоминается в настройках. Укажите пароль в "
                              "~/.pgpass или введите его по запросу программы");
    return {};
}

// Where the folder dialog starts: the folder when it is there, else the
// documents folder.
QString existingStart(const QString &folder)
{
    return QFileInfo(folder).isDir() ? folder : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

namespace FirstStart {

int run(const WindowFactory &create)
{
    const QString server = RegisterPlace::server();
    if (!server.isEmpty())
        return openServerRegister(create, server, false);
    QString folder = RegisterPlace::folder();
    bool remembered = RegisterPlace::folderRemembered();
    for (;;) {
        if (holdsRegister(folder) && enter(folder, false))
            return openFolderRegister(create, folder);
        const FirstStartDialog::Folder state = stateOf(folder, remembered);
        switch (FirstStartDialog::ask(folder, state)) {
        case FirstStartDialog::Choice::Quit:
            return 0;
        case FirstStartDialog::Choice::LookAgain:
            break;
        case FirstStartDialog::Choice::Create:
            if (!enterForNewRegister(folder, state))
                break;
            try {
                RegisterFile::createInWorkingDirectory();
            } catch (const DbError &e) {
                MessageBoxes::error(e.text(), nullptr, e.details());
                break;
            }
            return openFolderRegister(create, folder);
        case FirstStartDialog::Choice::OpenFolder:
            if (const QString chosen = FirstStartDialog::chooseFolder(existingStart(folder)); !chosen.isEmpty()) {
                // The remembered folder chosen again is still the one the
                // register was in.
                remembered = remembered && QDir(chosen).absolutePath() == folder;
                folder = QDir(chosen).absolutePath();
            }
            break;
        case FirstStartDialog::Choice::ImportAccess: {
            const QString file = FirstStartDialog::chooseAccessFile(
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
            if (file.isEmpty())
                break;
            const QString access = QFileInfo(file).absoluteFilePath();
            if (!enterForNewRegister(folder, state) || !Startup::importAccessFile(access))
                break;
            return openFolderRegister(create, folder);
        }
        case FirstStartDialog::Choice::Connect: {
            const std::optional<QString> address = FirstStartDialog::serverAddress();
            if (!address)
                break;
            if (const QString fault = addressFault(*address); !fault.isEmpty()) {
                MessageBoxes::error(fault);
                break;
            }
            return openServerRegister(create, *address, true);
        }
        }
    }
}

} // namespace FirstStart

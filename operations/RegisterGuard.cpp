/*
 * Puts off the check of the register file until a widget has been painted once, then acts on what
 * the check reports. The constructor decides whether there is work and watches the widget; its
 * first paint queues the start, which creates the OpenCheck and connects its signals. Damage first
 * makes the connection refuse writes and then leads to a question or a notice, while a failed
 * backup is only told.
 */
#include "operations/RegisterGuard.h"
#include "controls/Dispatch.h"
#include "controls/MessageBoxes.h"
#include "data/view/Connection.h"
#include "data/view/RecordView.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "operations/BackupRestore.h"

#include <QFile>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Whether the window may write the register: the file opened for writing,
// and its folder, where SQLite keeps its journal, writable.
bool openedForWriting(Connection &connection, const QString &file)
{
    auto *sqlite = dynamic_cast<SqliteEngine *>(&connection.engine());
    // sqlite3_db_readonly gives 0 for a writable database, 1 for a read-only one and -1 for an
    // unknown name, so only 0 passes. An engine of another kind fails the cast and counts as not
    // writable.
    return sqlite && sqlite->handle() && sqlite3_db_readonly(sqlite->handle(), "main") == 0 &&
           ::access(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), W_OK) == 0;
}

bool workAtOpen = true;

} // namespace

void RegisterGuard::setWorkAtOpen(bool on)
{
    workAtOpen = on;
}

RegisterGuard::RegisterGuard(RecordView &view, QWidget *window, QWidget *painted)
    : QObject(window), view_(view), window_(window), painted_(painted)
{
    Connection *connection = view.connection();
    const QString file = BackupRestore::registerFileOf(*connection);
    // Returning here leaves file_ empty and the filter uninstalled, so hasWork() is false and no
    // check ever starts.
    if (!workAtOpen || file.isEmpty() || !connection->isConnected())
        return;
    file_ = file;
    forWriting_ = openedForWriting(*connection, file);
    painted_->installEventFilter(this);
}

bool RegisterGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == painted_ && event->type() == QEvent::Paint && !check_) {
        // Only the first paint counts. The event itself is passed on below, so the widget still
        // paints.
        painted_->removeEventFilter(this);
        // After this paint has been delivered.
        QMetaObject::invokeMethod(this, &RegisterGuard::start, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void RegisterGuard::start()
{
    if (check_)
        return;
    check_ = new OpenCheck(file_, forWriting_, this);
    connect(check_, &OpenCheck::damaged, this, &RegisterGuard::onDamaged);
    connect(check_, &OpenCheck::backupFailed, this, &RegisterGuard::onBackupFailed);
}

void RegisterGuard::onDamaged(const OpenCheck::Damage &damage)
{
    // Before anything is asked: nothing more is written into the file.
    Dispatch::run([this] { BackupRestore::refuseWritesForDamage(*view_.connection()); });
    // Starts with a small letter because it is set in mid-sentence in both boxes below.
    const QString readOnly = QStringLiteral("реестр откроется только для чтения: ни одно изменение в него не "
                                            "записывается");
    if (damage.backupPath.isEmpty()) {
        MessageBoxes::information(
            QStringLiteral("%1.\n\nЦелой резервной копии нет, и %2. То, что в файле ещё читается, можно сохранить в "
                           "новый реестр командой «pupil-register --check --recover ФАЙЛ».")
                .arg(damage.problem, readOnly),
            window_);
        return;
    }
    // The first arg fills %1 and %2 together; each later one takes the lowest marker left, so the
    // count must come before the read-only text.
    const bool restore = MessageBoxes::question(
        QStringLiteral("%1.\n\nВернуть последнюю целую резервную копию от %2 (учеников: %3)? Файл в нынешнем виде "
                       "сохранится в папке «Резервные копии».\n\nЕсли нет, %4.")
            .arg(damage.problem, BackupRestore::shownTime(damage.backupMade))
            .arg(damage.backupPupils)
            .arg(readOnly),
        window_);
    // When declined, nothing lifts the refusal of writes set at the top.
    if (restore)
        Dispatch::run([&] { BackupRestore::bringBack(view_, damage.backupPath, damage.backupMade, window_); });
}

void RegisterGuard::onBackupFailed(const QString &message)
{
    MessageBoxes::information(QStringLiteral("%1.\n\nРеестр открыт как обычно.").arg(message), window_);
}

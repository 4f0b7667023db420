/*
 * Runs the check of a register file after its window has opened and tells the user what came of
 * it. The first paint of the watched widget and the end of the view's reading both lead to start,
 * which creates one OpenCheck when both have happened. Its signals come back to the handlers here:
 * damage stops writes and may lead to a restore, while mended indexes and a failed backup are only
 * reported. A read failure handed to takesFailure meanwhile is held, to be joined to the damage
 * message or shown by onDone.
 */
#include "operations/RegisterGuard.h"
#include "controls/Dispatch.h"
#include "controls/MessageBoxes.h"
#include "data/view/Connection.h"
#include "data/view/RecordView.h"
#include "operations/BackupRestore.h"
#include "data/files/Backups.h"
#include "data/schema/DbError.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>

namespace {

// Whether the window may write the register: the file opened for writing,
// and its folder, where SQLite keeps its journal, writable.
bool openedForWriting(Connection &connection, const QString &file)
{
    return connection.engine().isOpenForWriting() &&
           Platform::Files::writable(QFileInfo(file).path());
}

} // namespace

RegisterGuard::RegisterGuard(RecordView &view, QWidget *window, QWidget *painted, AtOpen work)
    : QObject(window), view_(view), window_(window), painted_(painted)
{
    Connection *connection = view.connection();
    const QString file = BackupRestore::registerFileOf(*connection);
    // With nothing to do, a register on a server or no connection, neither the event filter nor
    // the signal is set up. wasPainted_ then stays false, and start could not go past its first
    // test.
    if (work == AtOpen::Nothing || file.isEmpty() || !connection->isConnected())
        return;
    file_ = file;
    forWriting_ = openedForWriting(*connection, file);
    painted_->installEventFilter(this);
    // The work waits for the rows being read behind the window.
    connect(&view_, &RecordView::readingOver, this, &RegisterGuard::start, Qt::QueuedConnection);
}

// True means the guard keeps the failure and will speak of it later, so the same damage is not
// told twice. Only a Damaged failure is kept, and only until onDamaged has spoken; others are left
// to the caller.
bool RegisterGuard::takesFailure(const DbError &failure)
{
    if (!hasWork() || failure.kind() != DbError::Kind::Damaged || damageSaid_)
        return false;
    readFailure_ = failure.text();
    readFailureDetails_ = failure.details();
    return true;
}

bool RegisterGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == painted_ && event->type() == QEvent::Paint && !wasPainted_) {
        // Only the first paint counts; the event itself still goes on to the widget through the
        // return below.
        painted_->removeEventFilter(this);
        wasPainted_ = true;
        // After this paint has been delivered.
        QMetaObject::invokeMethod(this, &RegisterGuard::start, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void RegisterGuard::start()
{
    // Called from two sides in either order. If the paint comes while rows are still being read,
    // this returns and readingOver calls again; if reading ends first, the paint does. check_ is
    // never reset here, so later readings start no second check.
    if (check_ || !wasPainted_ || view_.isReading())
        return;
    check_ = new OpenCheck(file_, forWriting_, this);
    connect(check_, &OpenCheck::damaged, this, &RegisterGuard::onDamaged);
    connect(check_, &OpenCheck::mended, this, &RegisterGuard::onMended);
    connect(check_, &OpenCheck::backupFailed, this, &RegisterGuard::onBackupFailed);
    connect(check_, &OpenCheck::done, this, &RegisterGuard::onDone);
}

void RegisterGuard::onDamaged(const OpenCheck::Damage &damage)
{
    // Set ahead of the boxes: onDone tests it to leave out the held read failure, and takesFailure
    // stops holding new ones.
    damageSaid_ = true;
    // Before anything is asked: nothing more is written into the file.
    Dispatch::run([this] { BackupRestore::refuseWritesForDamage(*view_.connection()); });
    const QString readOnly = QStringLiteral("реестр откроется только для чтения: ни одно изменение в него не "
                                            "записывается");
    QString details = damage.details;
    // The read failure's details come first and the check's follow on a new line, unless the
    // check's text already contains them; then it is used alone.
    if (!readFailureDetails_.isEmpty() && !details.contains(readFailureDetails_))
        details = readFailureDetails_ + (details.isEmpty() ? QString() : u'\n' + details);
    // An empty path means that no whole backup was found, so there is nothing to offer and the
    // writes stay refused.
    if (damage.backupPath.isEmpty()) {
        MessageBoxes::information(
            QStringLiteral("%1.\n\nЦелой резервной копии нет, и %2. То, что в файле ещё читается, можно сохранить в "
                           "новый реестр командой «pupil-register --check --recover ФАЙЛ».")
                .arg(damage.problem, readOnly),
            window_, details);
        return;
    }
    // Each arg call fills the lowest numbers still open, so the calls must keep this order: %1 and
    // %2, then the count as %3, then the folder and the read-only note as %4 and %5.
    const bool restore = MessageBoxes::question(
        QStringLiteral("%1.\n\nВернуть последнюю целую резервную копию от %2 (учеников: %3)? Файл в нынешнем виде "
                       "сохранится в папке «%4».\n\nЕсли нет, %5.")
            .arg(damage.problem, BackupRestore::shownTime(damage.backupMade))
            .arg(damage.backupPupils)
            .arg(Backups::kFolderName, readOnly),
        window_, details);
    // On a yes, bringBack lifts the refusal of writes once it finds the file whole. On a no, the
    // refusal set above stays.
    if (restore)
        Dispatch::run([&] { BackupRestore::bringBack(view_, damage.backupPath, damage.backupMade, window_); });
}

void RegisterGuard::onMended(const OpenCheck::Mended &mended)
{
    QStringList columns;
    // Strips the fixed start of the index name to leave the column: «BD: поиск по полю Фамилия»
    // becomes «Фамилия». A name without that start is shown in full. The copy is needed because
    // remove changes the string it is called on.
    for (const QString &index : mended.indexes)
        columns << QStringLiteral("«%1»").arg(QString(index).remove(QStringLiteral("BD: поиск по полю ")));
    // One index gives «полю», several give «полям». All four texts go in with a single arg call,
    // so a percent sign and digit in a file name are not taken for a placeholder.
    MessageBoxes::information(
        QStringLiteral("В файле «%1» были повреждены индексы поиска (по %2 %3): они построены заново, все ученики на "
                       "месте, и поиск снова находит каждого. Файл, каким он был, сохранён в «%4».")
            .arg(QFileInfo(file_).fileName(), columns.size() == 1 ? QStringLiteral("полю") : QStringLiteral("полям"),
                 columns.join(QStringLiteral(", ")), QDir::toNativeSeparators(QFileInfo(mended.keptCopy).absoluteFilePath())),
        window_);
}

void RegisterGuard::onBackupFailed(const QString &message)
{
    // Unlike damage, a failed backup leaves writing as it was.
    MessageBoxes::information(QStringLiteral("%1.\n\nРеестр открыт как обычно.").arg(message), window_);
}

void RegisterGuard::onDone()
{
    // The rows failed to come, and the check found nothing to say of it.
    if (!readFailure_.isEmpty() && !damageSaid_)
        MessageBoxes::error(readFailure_, window_, readFailureDetails_);
    // Dropped whether it was shown or covered by the damage message, so it cannot come up again.
    readFailure_.clear();
}

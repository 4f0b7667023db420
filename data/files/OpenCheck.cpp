#include "data/files/OpenCheck.h"
#include "data/files/BackgroundThread.h"
#include "data/files/Backups.h"
#include "data/files/OwnFiles.h"
#include "data/files/RegisterCheck.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

#include <QFileInfo>
#include <QMetaObject>
#include <sqlite3.h>

OpenCheck::OpenCheck(QString registerPath, bool backUp, QObject *parent)
    : QObject(parent), registerPath_(std::move(registerPath)), backUp_(backUp)
{
    thread_ = std::thread([this] { work(); });
}

OpenCheck::~OpenCheck()
{
    stop_ = true;
    thread_.join();
}

template <typename F>
void OpenCheck::report(F &&f)
{
    // Delivered to this object's thread; once it is destroyed they are
    // dropped with it.
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void OpenCheck::work()
{
    BackgroundThread::lowerPriority();
    // A backup, once the window has begun it, is made whole even when the
    // window closes meanwhile.
    if (!(backUp_ && mayCopy() && backUp()) && mayCheck())
        checkAndReport();
    report([this] {
        done_ = true;
        emit done();
    });
}

bool OpenCheck::backUp()
{
    const QString name = QFileInfo(registerPath_).fileName();
    const auto goOn = [this] { return mayCopy(); };
    Backups::Made made;
    try {
        Backups::prepareFolder(registerPath_);
        // Another window copying this register now: its copy will do, and
        // a window closed while it waits leaves the copy to it.
        const OwnFiles::FolderHold hold(Backups::folderOf(registerPath_), [this] { return mayCheck(); });
        if (!mayCopy() || (!hold.held() && !mayCheck()))
            return true;
        const QDateTime now = QDateTime::currentDateTime();
        made = Backups::makeIfChanged(registerPath_, now, goOn, true);
        if (made.intact()) {
            Backups::prune(registerPath_, now);
            return true;
        }
        if (made.path.isEmpty() && made.check.whole())
            return false; // unchanged since its newest backup
        if (!made.check.indexesOnly)
            return false; // the register's own check tells whose the damage is
        // Only the search indexes: the pupils are all there, and the
        // indexes are made anew from them.
        {
            const SqliteFile file(registerPath_, SqliteFile::Mode::ReadWrite, name);
            for (const QString &index : std::as_const(made.check.damagedIndexes)) {
                const QByteArray sql = QStringLiteral("reindex %1").arg(RegisterSchema::quoteIdentifier(index)).toUtf8();
                if (const int rc = sqlite3_exec(file.handle(), sql.constData(), nullptr, nullptr, nullptr); rc != SQLITE_OK)
                    file.fail(sqlite3_extended_errcode(file.handle()));
            }
        }
        // Backed up again, which checks the register as it is now.
        const QDateTime then = QDateTime::currentDateTime();
        const Backups::Made again = Backups::make(registerPath_, then, goOn, true);
        if (!again.intact()) {
            reportDamage(again.check.problem, again.check.details);
            return true;
        }
        Backups::prune(registerPath_, then);
        const Mended mended{made.check.damagedIndexes, made.path};
        report([this, mended] { emit this->mended(mended); });
        return true;
    } catch (const DbError &e) {
        if (abandoned_)
            return true;
        const QString message = e.text();
        report([this, message] { emit backupFailed(message); });
        // Whatever became of the copy, the register is looked at still.
        return false;
    }
}

void OpenCheck::checkAndReport()
{
    const QString name = QFileInfo(registerPath_).fileName();
    QStringList found;
    QString problem;
    try {
        const SqliteFile file(registerPath_, SqliteFile::Mode::ReadOnly, name);
        // A window closed meanwhile does not wait for the whole check.
        sqlite3_progress_handler(
            file.handle(), 10000, [](void *check) { return static_cast<OpenCheck *>(check)->mayCheck() ? 0 : 1; }, this);
        found = file.checkLines("quick_check(5)", SqliteFile::Depth::StructureOnly);
        problem = file.damage(found);
    } catch (const DbError &) {
        // Not looked into (busy, or the window closing): nothing is known of
        // the file.
        return;
    }
    if (!problem.isEmpty())
        reportDamage(problem, SqliteFile::damageDetails(found));
}

void OpenCheck::reportDamage(const QString &problem, const QString &details)
{
    Damage damage{problem, details, {}, {}, 0};
    for (const Backups::Entry &b : Backups::list(registerPath_)) {
        if (!mayCheck())
            return;
        try {
            // A copy whose indexes disagree with its table was made of a
            // damaged register, and is no intact backup either.
            const RegisterCheck::Report check =
                RegisterCheck::copy(b.path, QFileInfo(b.path).fileName(), true, [this] { return mayCheck(); });
            if (!check.whole())
                continue;
            damage.backupPupils = check.pupils;
            damage.backupPath = b.path;
            damage.backupMade = b.made;
            break;
        } catch (const DbError &) {
            if (!mayCheck())
                return;
        }
    }
    report([this, damage] { emit damaged(damage); });
}

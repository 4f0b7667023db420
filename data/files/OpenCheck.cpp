#include "data/files/OpenCheck.h"
#include "data/files/Backups.h"
#include "data/schema/DbError.h"
#include "data/engines/sqlite/SqliteFile.h"

#include <QFileInfo>
#include <QMetaObject>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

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

void OpenCheck::work()
{
    // Behind the window's own work: the window's thread comes first.
    ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 10);
    // Reports are delivered to this object's thread; once it is destroyed
    // they are dropped with it.
    auto report = [this](auto &&f) { QMetaObject::invokeMethod(this, std::forward<decltype(f)>(f), Qt::QueuedConnection); };
    const auto goOn = [this] { return !stop_.load(); };
    const QString name = QFileInfo(registerPath_).fileName();
    QString problem;
    try {
        const SqliteFile file(registerPath_, SqliteFile::Mode::ReadOnly, name);
        // A window closed meanwhile does not wait for the whole check.
        sqlite3_progress_handler(
            file.handle(), 10000, [](void *stop) { return static_cast<std::atomic<bool> *>(stop)->load() ? 1 : 0; },
            &stop_);
        problem = file.quickCheck(SqliteFile::Depth::StructureOnly);
    } catch (const DbError &) {
        // Not looked into (busy, or the window closing): nothing is known of
        // the file, and nothing is copied of it.
        report([this] {
            done_ = true;
            emit done();
        });
        return;
    }
    if (!problem.isEmpty()) {
        Damage damage{problem, {}, {}, 0};
        for (const Backups::Entry &b : Backups::list(registerPath_)) {
            if (stop_)
                return;
            try {
                const SqliteFile backup(b.path, SqliteFile::Mode::ReadOnly, QFileInfo(b.path).fileName());
                if (!backup.quickCheck(SqliteFile::Depth::StructureOnly).isEmpty())
                    continue;
                damage.backupPupils = backup.pupils();
                damage.backupPath = b.path;
                damage.backupMade = b.made;
                break;
            } catch (const DbError &) {
            }
        }
        report([this, damage] {
            done_ = true;
            emit damaged(damage);
            emit done();
        });
        return;
    }
    QString failure;
    if (backUp_) {
        try {
            const QDateTime now = QDateTime::currentDateTime();
            Backups::removeLeftovers(registerPath_);
            Backups::makeIfChanged(registerPath_, now, goOn);
            Backups::prune(registerPath_, now);
        } catch (const DbError &e) {
            if (stop_)
                return;
            failure = e.text();
        }
    }
    report([this, failure] {
        done_ = true;
        if (!failure.isEmpty())
            emit backupFailed(failure);
        emit done();
    });
}

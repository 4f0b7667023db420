#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

// What is done for a register file when the window opens it, on a thread
// of its own and connections of its own, behind the window's own work, so
// that the window paints, reads and works meanwhile.
//
// For a register opened for writing that changed since its newest backup,
// a backup is made and checked through and through (every page, every
// search index against the table: Backups::make); that check is the
// register's, as of the moment it was copied. A register that did not
// change, or one opened only for reading, gets the cheap check
// (PRAGMA quick_check of its structure). Then the backups the keeping rule
// lets go are removed. One window copies a register at a time; a second
// one opened meanwhile finds the first one's copy.
//
// A copy that shows only the search indexes damaged is kept as the damaged
// register's, the indexes are made anew (REINDEX) and the register backed
// up again: `mended`. Any other damage is reported with the register's
// newest backup that is intact through and through: `damaged`. A backup
// that could not be made, or a backups' folder that is not the user's own,
// is reported with why: `backupFailed`.
//
// The reports come on the thread that made the object, through its event
// loop. Destroying the object stops a check, but a copy under way is
// finished first (a window closed right after it opened still leaves its
// register backed up); abandonAll(), safe in a signal handler, stops that
// too, and a copy stopped midway leaves nothing.
class OpenCheck : public QObject {
    Q_OBJECT
public:
    OpenCheck(QString registerPath, bool backUp, QObject *parent = nullptr);
    ~OpenCheck() override;

    struct Damage {
        QString problem;
        QString details;    // SQLite's own words
        QString backupPath; // the newest intact backup; empty when there is none
        QDateTime backupMade;
        qint64 backupPupils = 0;
    };
    struct Mended {
        QStringList indexes;
        QString keptCopy; // the register as it was
    };

    bool isDone() const { return done_; }

    // Every check and copy of this process stops at once: the program was
    // told to end.
    static void abandonAll() { abandoned_.store(true); }

signals:
    void damaged(const OpenCheck::Damage &damage);
    void mended(const OpenCheck::Mended &mended);
    void backupFailed(const QString &message);
    void done();

private:
    void work();
    // The copy and what follows from its check; false when the register
    // is to be looked at by the cheap check still.
    bool backUp();
    void checkAndReport();
    void reportDamage(const QString &problem, const QString &details);
    bool mayCheck() const { return !stop_ && !abandoned_; }
    bool mayCopy() const { return !abandoned_; }
    template <typename F>
    void report(F &&f);

    QString registerPath_;
    bool backUp_;
    std::atomic<bool> stop_{false};
    bool done_ = false;
    std::thread thread_;
    inline static std::atomic<bool> abandoned_{false};
};

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

// What is done for a register file when the window opens it, on a thread
// of its own and connections of its own, so that the window paints and
// works meanwhile: PRAGMA quick_check, then, for a whole register opened
// for writing, a backup when it changed since its newest one, and the
// backups the keeping rule lets go removed. A damaged register is reported
// with its newest intact backup; a backup that could not be made, with
// why. The reports come on the thread that made the object, through its
// event loop. Destroying the object stops the work and waits for it; a
// backup stopped midway leaves nothing.
class OpenCheck : public QObject {
    Q_OBJECT
public:
    OpenCheck(QString registerPath, bool backUp, QObject *parent = nullptr);
    ~OpenCheck() override;

    struct Damage {
        QString problem;
        QString backupPath; // the newest intact backup; empty when there is none
        QDateTime backupMade;
        qint64 backupPupils = 0;
    };

    bool isDone() const { return done_; }

signals:
    void damaged(const OpenCheck::Damage &damage);
    void backupFailed(const QString &message);
    void done();

private:
    void work();

    QString registerPath_;
    bool backUp_;
    std::atomic<bool> stop_{false};
    bool done_ = false;
    std::thread thread_;
};

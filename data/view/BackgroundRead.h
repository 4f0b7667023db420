#pragma once

#include "data/rows/Snapshot.h"
#include "data/rows/SpareRows.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Engine;

// Rows of a plain select read on a thread of their own, while the window
// shows those that have come: a register of millions of pupils shows its
// first rows at once. The rows stay one statement's, as of one moment;
// until the reading ends nothing else may use the engine, and whoever
// needs every row (or the engine) waits for it with finish().
//
// The snapshot being read is the engine's until the reading ends: rows up
// to publishedRows() may be read meanwhile, nothing may be changed. When
// the statement fails, the snapshot is destroyed on the reading thread,
// but only once letGo (given at the start, run on this thread) has made
// everybody forget it.
class BackgroundRead : public QObject, private RowsWatcher {
    Q_OBJECT
public:
    // The rows fill the memory `spare` holds, and leave theirs to it.
    BackgroundRead(Engine &engine, QString sql, std::shared_ptr<SpareRows> spare, std::function<void()> letGo,
                   QObject *parent = nullptr);
    // Stops the reading if it still goes on, and waits for its thread.
    ~BackgroundRead() override;

    // Waits (as LongWork, which may cancel it) until the first rows are
    // complete or the reading ended; returns the snapshot read, none when
    // the statement failed before giving one.
    Snapshot *waitForFirstRows();
    Snapshot *rows() const;
    bool hasEnded() const;
    // Waits (as LongWork, which may cancel it) until the reading ended;
    // returns every row, or throws why it failed (DbError Cancelled when
    // the user cancelled, or the reading was stopped).
    std::unique_ptr<Snapshot> finish();
    // Stops the reading, from this thread; finish() then throws.
    void stop();

signals:
    // More rows are complete (every tenth of a second or so while they come).
    void rowsCame();
    // The reading ended, or must end now: finish() waits no longer.
    void ended();

private:
    void run();
    void started(Snapshot &rows) override;
    void published(std::size_t rows) override;
    void abandoned(Snapshot &rows) override;
    // Waits on this thread until `done`, letting go of the rows when the
    // reading thread asks for that.
    void waitUntil(const std::function<bool()> &done, const QString &doing);
    void noteRows();

    Engine &engine_;
    const QString sql_;
    std::shared_ptr<SpareRows> spare_; // handed to the reading
    std::function<void()> letGo_;
    std::function<void()> stopper_;
    std::atomic<bool> stopped_{false};

    mutable std::mutex lock_;
    std::condition_variable changed_;
    Snapshot *rows_ = nullptr;
    bool firstRows_ = false;
    bool ended_ = false;
    bool abandoning_ = false;
    bool letGoDone_ = false;
    std::unique_ptr<Snapshot> result_;
    std::exception_ptr failure_;

    std::atomic<bool> notePending_{false};
    QTimer batch_;
    std::thread thread_;
};

#include "data/view/BackgroundRead.h"
#include "data/engines/Engine.h"
#include "data/schema/DbError.h"
#include "data/schema/LongWork.h"

#include <chrono>

namespace {

// New rows are shown to the window this often while they come: often
// enough to look alive, rarely enough to cost the reading nothing.
constexpr int kBatchMs = 80;

DbError stoppedReading()
{
    return DbError(QStringLiteral("Чтение учеников отменено, список закрыт"), {}, DbError::Kind::Cancelled);
}

} // namespace

BackgroundRead::BackgroundRead(Engine &engine, QString sql, std::shared_ptr<SpareRows> spare,
                               std::function<void()> letGo, QObject *parent)
    : QObject(parent), engine_(engine), sql_(std::move(sql)), spare_(std::move(spare)), letGo_(std::move(letGo))
{
    // Taken here, on the connection the reading will use.
    stopper_ = engine_.stopper();
    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMs);
    connect(&batch_, &QTimer::timeout, this, [this] {
        notePending_ = false;
        emit rowsCame();
    });
    thread_ = std::thread([this] { run(); });
}

BackgroundRead::~BackgroundRead()
{
    if (!thread_.joinable())
        return;
    stop();
    try {
        // A bare join could hang: a thread waiting in abandoned() goes on only after finish() has
        // let go of the rows.
        finish();
    } catch (...) {
        // Stopped on purpose: the rows are not wanted.
    }
}

void BackgroundRead::run()
{
    // Nobody watches this thread's work: the window goes on meanwhile.
    LongWork::Unwatched unwatched;
    std::unique_ptr<Snapshot> result;
    std::exception_ptr failure;
    try {
        // The spare goes with the rows: this object may outlive the view
        // (freed later, on the window's thread), and must not keep it.
        result = engine_.selectRows(sql_, {}, {this, nullptr, std::move(spare_)});
        result->stopWatching();
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> guard(lock_);
        result_ = std::move(result);
        failure_ = failure;
        ended_ = true;
    }
    changed_.notify_all();
    QMetaObject::invokeMethod(this, [this] { emit ended(); }, Qt::QueuedConnection);
}

void BackgroundRead::started(Snapshot &rows)
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        rows_ = &rows;
    }
    changed_.notify_all();
}

void BackgroundRead::published(std::size_t)
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (firstRows_) {
            noteRows();
            return;
        }
        firstRows_ = true;
    }
    changed_.notify_all();
}

void BackgroundRead::noteRows()
{
    // One request passes for each batch: of 50 publications within 80 ms the first posts a call
    // and 49 return here. The call is queued because a QTimer must be started on its own thread.
    if (notePending_.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this, [this] {
            if (!batch_.isActive())
                batch_.start();
        },
        Qt::QueuedConnection);
}

void BackgroundRead::abandoned(Snapshot &)
{
    // The window may be reading these rows: it lets go of them first, on
    // its own thread, whether it waits for the end or hears of it.
    std::unique_lock<std::mutex> guard(lock_);
    abandoning_ = true;
    changed_.notify_all();
    QMetaObject::invokeMethod(this, [this] { emit ended(); }, Qt::QueuedConnection);
    // The wait gives up lock_ while it sleeps, so waitUntil() can take it and set letGoDone_.
    changed_.wait(guard, [this] { return letGoDone_; });
    rows_ = nullptr;
}

void BackgroundRead::waitUntil(const std::function<bool()> &done, const QString &doing)
{
    LongWork::Scope work(doing, [this] { stop(); });
    std::unique_lock<std::mutex> guard(lock_);
    while (!done()) {
        if (abandoning_ && !letGoDone_) {
            // letGo_ runs unlocked: a call from it to rows() or hasEnded() would lock the same
            // mutex twice.
            guard.unlock();
            if (letGo_)
                letGo_();
            guard.lock();
            letGoDone_ = true;
            changed_.notify_all();
            continue;
        }
        // The 20 ms limit keeps progress and cancelling alive when nothing notifies.
        changed_.wait_for(guard, std::chrono::milliseconds(20));
        const std::size_t read = rows_ ? rows_->publishedRows() : 0;
        guard.unlock();
        LongWork::setRows(qint64(read));
        LongWork::tick();
        guard.lock();
    }
}

Snapshot *BackgroundRead::waitForFirstRows()
{
    // Rows about to be abandoned do not count as first rows; the wait then lasts until the end.
    waitUntil([this] { return ended_ || (firstRows_ && rows_ && !abandoning_); }, QStringLiteral("Чтение учеников"));
    const std::lock_guard<std::mutex> guard(lock_);
    return ended_ ? result_.get() : rows_;
}

Snapshot *BackgroundRead::rows() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return ended_ ? result_.get() : rows_;
}

bool BackgroundRead::hasEnded() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return ended_;
}

void BackgroundRead::stop()
{
    if (stopped_.exchange(true))
        return;
    if (stopper_)
        stopper_();
}

std::unique_ptr<Snapshot> BackgroundRead::finish()
{
    waitUntil([this] { return ended_; }, QStringLiteral("Чтение учеников"));
    if (thread_.joinable())
        thread_.join();
    batch_.stop();
    const std::lock_guard<std::mutex> guard(lock_);
    // A stop that came too late loses: a complete result is still returned.
    if (stopped_ && !result_)
        throw stoppedReading();
    if (failure_)
        std::rethrow_exception(failure_);
    // Reached when an earlier call has already moved the rows out.
    if (!result_)
        throw stoppedReading();
    return std::move(result_);
}

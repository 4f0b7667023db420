#include "data/view/RecordView.h"
#include "data/view/BackgroundRead.h"
#include "data/view/Connection.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/RowWriter.h"

#include <algorithm>
#include <new>

RecordView::RecordView(Connection *connection, QObject *parent) : QObject(parent), connection_(connection)
{
    held_.spare = std::make_shared<SpareRows>();
}

RecordView::~RecordView()
{
    // A reading still going on is stopped, and its rows forgotten.
    destroying_ = true;
    if (read_) {
        read_->stop();
        try {
            // An exception leaving a destructor would end the program, so a failed reading is
            // dropped here.
            finishReading();
        } catch (const DbError &) {
        }
    }
    if (streaming_)
        (void)snap_.release();
}

QString RecordView::sqlText() const
{
    QString text;
    for (const QString &line : sql_)
        text += line + u'\n';
    return text;
}

void RecordView::sqlChanging()
{
    // Closed first, so that what it showed is kept with its own statement.
    if (!loading_)
        close();
    // The values were bound to the old text's markers; left over, they make
    // a new text with other markers (or none) fail.
    params_.clear();
    // Setting the text wipes parameters and request, so callers set the text first and those two
    // after it.
    request_ = ViewRequest::statement();
}

void RecordView::clearSql()
{
    sqlChanging();
    sql_.clear();
}

void RecordView::addSqlLine(const QString &line)
{
    sqlChanging();
    sql_.append(line);
}

void RecordView::setSql(const QString &text)
{
    sqlChanging();
    sql_ = text.split(u'\n');
    // The text "a\nb\n" splits into "a", "b" and an empty piece; dropping that piece lets
    // sqlText() give the same text back instead of one more line break.
    if (!sql_.isEmpty() && sql_.last().isEmpty())
        sql_.removeLast();
}

// Serves changes that leave the row count alone. Methods that add or remove rows assign state_
// themselves, because the row signals must go out before stateChanged().
void RecordView::setState(State s)
{
    if (state_ == s)
        return;
    state_ = s;
    emit stateChanged();
}

void RecordView::open()
{
    if (isActive())
        return;
    std::unique_ptr<Snapshot> snap;
    const auto read = [&] {
        Engine &engine = connection_->engine();
        // Every pupil as the table holds them, when the rows held will not
        // do: read behind the window, which shows the first ones at once.
        if (request_.kind == ViewRequest::Kind::AllPupils) {
            const std::optional<ChangeStamp> stamp = engine.changeStamp();
            if (!ViewReading::holdsEveryPupil(held_, stamp)) {
                readInBackground(engine, stamp);
                return;
            }
        }
        // The rows shown before are kept to be shown again should the user
        // cancel. Ordering the rows held is never cancelled: then they are
        // let go of, and the ordering has their memory instead.
        snap = ViewReading::open(engine, request_, sqlText(), params_, &held_, [this] { before_.rows.reset(); });
    };
    try {
        try {
            read();
        } catch (const DbError &e) {
            // A connection the server dropped (a restart, the network gone
            // for a moment) is made again, and reading twice changes
            // nothing. A server that does not answer is not asked again at
            // once, nor is a command, which may have been carried out
            // already.
            if (e.kind() != DbError::Kind::ConnectionLost)
                throw;
            read();
        }
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::Cancelled)
            showAsBefore();
        else
            before_ = {};
        throw;
    }
    before_ = {};
    snapIsEveryPupil_ =
        request_.kind == ViewRequest::Kind::AllPupils || request_.kind == ViewRequest::Kind::OrderedBy;
    if (snap)
        show(std::move(snap), 0);
}

void RecordView::readInBackground(Engine &engine, const std::optional<ChangeStamp> &stamp)
{
    // The rows held are no use now; their memory takes the new ones.
    held_.rows.reset();
    read_ = std::make_unique<BackgroundRead>(engine, RegisterSchema::everyPupilStatement(), held_.spare,
                                             [this] { letGoOfRows(); });
    Snapshot *first = nullptr;
    try {
        first = read_->waitForFirstRows();
        if (read_->hasEnded()) {
            // Few enough to have come at once.
            std::unique_ptr<Snapshot> rows = read_->finish();
            read_.reset();
            if (stamp)
                held_.stamp = *stamp;
            snapIsEveryPupil_ = true;
            show(std::move(rows), 0);
            return;
        }
    } catch (...) {
        read_.reset();
        throw;
    }
    readStamp_ = stamp;
    connect(read_.get(), &BackgroundRead::rowsCame, this, &RecordView::showRowsCome);
    connect(read_.get(), &BackgroundRead::ended, this, &RecordView::readingEnded);
    // Nothing else may use the engine until the rows have come.
    connection_->setBeforeUse([this] { finishReading(); });
    emit aboutToReset();
    snap_.reset(first);
    streaming_ = true;
    shownRows_ = first->publishedRows();
    current_ = shownRows_ ? 0 : -1;
    browseAnew();
}

// Sends the second half of a reset: the caller has emitted aboutToReset() and set snap_ and
// current_ already. The buffer is emptied before the signals, so listeners read stored values
// only.
void RecordView::browseAnew()
{
    buffer_ = {};
    typed_.clear();
    state_ = State::Browse;
    emit reset();
    emit stateChanged();
    emit currentRowChanged(current_);
}

void RecordView::showRowsCome()
{
    if (!streaming_ || !snap_)
        return;
    // While the reading runs, only published rows may be counted. finishReading() clears read_
    // before calling here, and then the whole snapshot counts.
    const std::size_t rows = read_ ? snap_->publishedRows() : snap_->rowCount();
    if (rows <= shownRows_)
        return;
    // Both ends are inclusive: with 40 rows shown and 100 come, this announces 40 to 99.
    // shownRows_ grows only after it, so rowCount() still gives the old number to whoever hears
    // it.
    emit aboutToAppendRows(int(shownRows_), int(rows) - 1);
    shownRows_ = rows;
    emit rowsAppended();
}

void RecordView::readingEnded()
{
    // Heard while somebody waits for the end already: that one takes it.
    if (finishing_ || !read_)
        return;
    try {
        finishReading();
    } catch (const DbError &e) {
        emit readingFailed(e.text(), e.details(), e.kind() == DbError::Kind::Damaged);
    } catch (const std::bad_alloc &) {
        emit readingFailed(outOfMemoryText(), {}, false);
    }
}

void RecordView::finishReading()
{
    if (!read_ || finishing_)
        return;
    finishing_ = true;
    connection_->setBeforeUse({});
    std::unique_ptr<Snapshot> rows;
    std::exception_ptr failure;
    try {
        rows = read_->finish();
    } catch (...) {
        failure = std::current_exception();
    }
    finishing_ = false;
    // Ended, its thread joined: freed once whoever hears from it is done.
    read_.release()->deleteLater();
    if (failure) {
        letGoOfRows();
        if (!destroying_)
            emit readingOver();
        std::rethrow_exception(failure);
    }
    if (streaming_) {
        // The same rows, now the view's own.
        (void)snap_.release();
        snap_ = std::move(rows);
        if (readStamp_)
            held_.stamp = *readStamp_;
        readStamp_.reset();
        if (!destroying_)
            showRowsCome();
        streaming_ = false;
    }
    if (!destroying_)
        emit readingOver();
}

void RecordView::letGoOfRows()
{
    if (!streaming_)
        return;
    (void)snap_.release();
    streaming_ = false;
    shownRows_ = 0;
    readStamp_.reset();
    connection_->setBeforeUse({});
    // A view being destroyed sends no signals.
    if (destroying_) {
        state_ = State::Inactive;
        return;
    }
    // The view closes: what it showed is not every pupil as of one moment.
    emit aboutToReset();
    before_ = {};
    state_ = State::Inactive;
    current_ = -1;
    buffer_ = {};
    typed_.clear();
    emit reset();
    emit stateChanged();
    emit currentRowChanged(current_);
}

bool RecordView::showAsBefore()
{
    if (isActive() || !before_.valid)
        return false;
    Shown before = std::move(before_);
    // Moving leaves the valid flag as it was; this reset is what stops the same rows from being
    // brought back twice.
    before_ = {};
    std::unique_ptr<Snapshot> rows = std::move(before.rows);
    // close() put these rows into held_ rather than before_, so they are ordered again from there
    // by the old request.
    if (!rows && before.everyPupil)
        rows = ViewReading::reorder(before.request, held_);
    if (!rows)
        return false;
    // The statement is put back only once there are rows for it; a false return leaves the present
    // text alone.
    sql_ = std::move(before.sql);
    params_ = std::move(before.params);
    request_ = std::move(before.request);
    snapIsEveryPupil_ = before.everyPupil;
    show(std::move(rows), before.current);
    return true;
}

void RecordView::show(std::unique_ptr<Snapshot> snap, int current)
{
    emit aboutToReset();
    snap_ = std::move(snap);
    const int rows = int(snap_->rowCount());
    // A remembered row 7 in a result of 5 rows becomes 4. The test for no rows is needed because
    // std::clamp is undefined when the upper bound is below the lower.
    current_ = rows ? std::clamp(current, 0, rows - 1) : -1;
    browseAnew();
}

// Throws DbError when a reading still under way fails or is cancelled; letGoOfRows() has closed
// the view by then.
void RecordView::close()
{
    // The rows being read are kept, as every pupil's always are.
    finishReading();
    if (!isActive())
        return;
    emit aboutToReset();
    // Copied, not moved, because the statement stays in place for an open() without a new text.
    // The rows are filled in below, unless they go to held_.
    before_ = {true, sql_, params_, request_, snapIsEveryPupil_, current_, nullptr};
    state_ = State::Inactive;
    current_ = -1;
    buffer_ = {};
    typed_.clear();
    // Every pupil's rows are kept for a sort that may follow; other rows
    // until the view opens again, and freeing a snapshot returns its few
    // large blocks at once.
    if (snapIsEveryPupil_ && snap_->isAsRead())
        held_.rows = std::move(snap_);
    else
        before_.rows = std::move(snap_);
    // snap_ is empty by now, so a listener that asks for rows during these signals is told there
    // are none.
    emit reset();
    emit stateChanged();
    emit currentRowChanged(current_);
}

qint64 RecordView::execSql()
{
    return connection_->engine().execute(sqlText(), params_);
}

int RecordView::rowCount() const
{
    if (!snap_)
        return 0;
    // The row being typed is not in the snapshot yet: 10 stored rows count as 11 while it stands
    // among them.
    return int(streaming_ ? shownRows_ : snap_->rowCount()) + (state_ == State::Insert ? 1 : 0);
}

int RecordView::columnCount() const
{
    return snap_ ? snap_->columnCount() : 0;
}

const std::vector<ColumnInfo> &RecordView::columns() const
{
    // Gives the returned reference something lasting to point to while no snapshot is there.
    static const std::vector<ColumnInfo> none;
    return snap_ ? snap_->columns() : none;
}

int RecordView::columnIndex(const QString &name) const
{
    return snap_ ? snap_->columnIndex(name) : -1;
}

// With a new row at 3, view row 2 is snapshot row 2, row 3 gives -1 and row 4 is snapshot row 3.
// The -1 must not be used as an index, so text() and isNull() answer that row from buffer_ first.
int RecordView::snapshotRow(int row) const
{
    if (state_ == State::Insert) {
        if (row == current_)
            return -1;
        if (row > current_)
            return row - 1;
    }
    return row;
}

QString RecordView::text(int row, int col) const
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount())
        return {};
    // Typed values show at once, while the snapshot keeps the stored ones that post() compares
    // with.
    if (row == current_ && (state_ == State::Edit || state_ == State::Insert))
        return buffer_.texts[std::size_t(col)];
    return snap_->text(std::size_t(snapshotRow(row)), col);
}

bool RecordView::isNull(int row, int col) const
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount())
        return true;
    if (row == current_ && (state_ == State::Edit || state_ == State::Insert))
        return buffer_.nulls[std::size_t(col)];
    return snap_->isNull(std::size_t(snapshotRow(row)), col);
}

QString RecordView::currentText(const QString &column) const
{
    const int col = columnIndex(column);
    if (current_ < 0 || col < 0)
        return {};
    return text(current_, col);
}

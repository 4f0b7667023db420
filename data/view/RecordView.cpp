#include "data/view/RecordView.h"
#include "data/view/BackgroundRead.h"
#include "data/view/Connection.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/RowWriter.h"

#include <algorithm>
#include <new>

RecordView::RecordView(Connection *connection, QObject *parent) : QObject(parent), connection_(connection) {}

RecordView::~RecordView()
{
    // A reading still going on is stopped, and its rows forgotten.
    destroying_ = true;
    if (read_) {
        read_->stop();
        try {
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
    if (!sql_.isEmpty() && sql_.last().isEmpty())
        sql_.removeLast();
}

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
    read_ = std::make_unique<BackgroundRead>(engine, RegisterSchema::everyPupilStatement(), [this] { letGoOfRows(); });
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
    const std::size_t rows = read_ ? snap_->publishedRows() : snap_->rowCount();
    if (rows <= shownRows_)
        return;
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
    before_ = {};
    std::unique_ptr<Snapshot> rows = std::move(before.rows);
    if (!rows && before.everyPupil)
        rows = ViewReading::reorder(before.request, held_);
    if (!rows)
        return false;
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
    current_ = rows ? std::clamp(current, 0, rows - 1) : -1;
    browseAnew();
}

void RecordView::close()
{
    // The rows being read are kept, as every pupil's always are.
    finishReading();
    if (!isActive())
        return;
    emit aboutToReset();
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
    return int(streaming_ ? shownRows_ : snap_->rowCount()) + (state_ == State::Insert ? 1 : 0);
}

int RecordView::columnCount() const
{
    return snap_ ? snap_->columnCount() : 0;
}

const std::vector<ColumnInfo> &RecordView::columns() const
{
    static const std::vector<ColumnInfo> none;
    return snap_ ? snap_->columns() : none;
}

int RecordView::columnIndex(const QString &name) const
{
    return snap_ ? snap_->columnIndex(name) : -1;
}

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

bool RecordView::isModified() const
{
    for (bool t : typed_)
        if (t)
            return true;
    return false;
}

void RecordView::setCurrentRow(int row)
{
    if (!isActive() || row == current_ || row < 0 || row >= rowCount())
        return;
    if (state_ == State::Insert && !isModified()) {
        // An untouched new row is dropped; rows after it move up.
        const int dropped = current_;
        dropNewRow();
        if (row > dropped)
            --row;
    } else if (state_ != State::Browse) {
        post();
    }
    if (row >= rowCount())
        row = rowCount() - 1;
    if (row == current_)
        return;
    const int old = current_;
    current_ = row;
    emit rowChanged(old);
    emit rowChanged(current_);
    emit currentRowChanged(current_);
}

bool RecordView::edit()
{
    if (!isActive())
        return false;
    if (state_ == State::Edit || state_ == State::Insert)
        return true;
    if (rowCount() == 0) {
        appendRow();
        return true;
    }
    buffer_ = snap_->rowValues(std::size_t(current_));
    typed_.assign(buffer_.texts.size(), false);
    setState(State::Edit);
    emit rowChanged(current_);
    return true;
}

void RecordView::setFieldText(int col, const QString &text)
{
    if (!isActive())
        throw DbError(QStringLiteral("Таблица закрыта: изменять нечего"));
    if (current_ < 0)
        throw DbError(QStringLiteral("В таблице нет текущей записи: изменять нечего"));
    if (col < 0 || col >= columnCount())
        throw DbError(QStringLiteral("В таблице нет такого столбца"));
    const ColumnInfo &info = columns()[std::size_t(col)];
    if (info.readOnly)
        throw DbError(QStringLiteral("Поле «%1» заполняет база данных; его нельзя изменить").arg(info.name));
    const bool unchanged = !isNull(current_, col) && this->text(current_, col) == text;
    if (unchanged && state_ == State::Browse)
        return;
    RegisterSchema::checkValue(info.name, text, info.maxLength);
    edit();
    buffer_.texts[std::size_t(col)] = text;
    buffer_.nulls[std::size_t(col)] = false;
    typed_[std::size_t(col)] = true;
    emit rowChanged(current_);
}

void RecordView::insertRow(int before)
{
    // A new row stands among every row, at its place.
    finishReading();
    if (!isActive())
        return;
    if (state_ == State::Insert && !isModified())
        dropNewRow();
    else if (state_ != State::Browse)
        post();
    before = std::clamp(before, 0, rowCount());
    const int n = columnCount();
    buffer_.texts.assign(std::size_t(n), QString());
    buffer_.nulls.assign(std::size_t(n), true);
    typed_.assign(std::size_t(n), false);
    emit aboutToInsertRow(before);
    current_ = before;
    state_ = State::Insert;
    emit rowInserted(before);
    emit stateChanged();
    emit currentRowChanged(current_);
}

void RecordView::appendRow()
{
    insertRow(rowCount() - (state_ == State::Insert && !isModified() ? 1 : 0));
}

void RecordView::dropNewRow()
{
    const int row = current_;
    emit aboutToRemoveRow(row);
    state_ = State::Browse;
    buffer_ = {};
    typed_.clear();
    current_ = std::min(row, rowCount() - 1);
    emit rowRemoved(row);
    emit stateChanged();
}

void RecordView::post()
{
    if (state_ == State::Browse || state_ == State::Inactive)
        return;
    // Stored through the engine, into rows that are every pupil's.
    finishReading();
    if (state_ == State::Browse || state_ == State::Inactive)
        return;
    if (state_ == State::Insert && !isModified()) {
        dropNewRow();
        emit currentRowChanged(current_);
        return;
    }
    RowWriter writer(connection_->engine());
    const std::vector<ColumnInfo> &cols = columns();
    std::vector<RowWriter::Change> changes;
    if (state_ == State::Edit) {
        const std::size_t srow = std::size_t(current_);
        for (int c = 0; c < columnCount(); ++c) {
            const std::size_t i = std::size_t(c);
            if (!typed_[i])
                continue;
            const bool oldNull = snap_->isNull(srow, c);
            const QString oldText = snap_->text(srow, c);
            if (oldNull == buffer_.nulls[i] && oldText == buffer_.texts[i])
                continue;
            changes.push_back({cols[i].name, oldNull, oldText, buffer_.nulls[i], buffer_.texts[i]});
        }
        const int numberCol = columnIndex(RegisterSchema::kNumber);
        if (!changes.empty()) {
            if (numberCol < 0)
                throw DbError(QStringLiteral("В результате запроса нет столбца «№»: изменить запись нельзя"));
            writer.update(snap_->text(srow, numberCol).toLongLong(), changes, RowWriter::identityOf(*snap_, srow));
        }
        snap_->replaceRow(srow, buffer_);
    } else {
        for (int c = 0; c < columnCount(); ++c) {
            const std::size_t i = std::size_t(c);
            if (typed_[i])
                changes.push_back({cols[i].name, true, {}, buffer_.nulls[i], buffer_.texts[i]});
        }
        const qint64 number = writer.insert(changes);
        const int numberCol = columnIndex(RegisterSchema::kNumber);
        if (numberCol >= 0) {
            buffer_.texts[std::size_t(numberCol)] = QString::number(number);
            buffer_.nulls[std::size_t(numberCol)] = false;
        }
        snap_->insertRow(std::size_t(current_), buffer_);
    }
    buffer_ = {};
    typed_.clear();
    setState(State::Browse);
    emit rowChanged(current_);
}

void RecordView::cancel()
{
    if (state_ == State::Edit) {
        buffer_ = {};
        typed_.clear();
        setState(State::Browse);
        emit rowChanged(current_);
    } else if (state_ == State::Insert) {
        dropNewRow();
        emit currentRowChanged(current_);
    }
}

void RecordView::deleteCurrent()
{
    finishReading();
    if (!isActive() || current_ < 0)
        return;
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    const int numberCol = columnIndex(RegisterSchema::kNumber);
    if (numberCol < 0)
        throw DbError(QStringLiteral("В результате запроса нет столбца «№»: удалить запись нельзя"));
    const std::size_t srow = std::size_t(current_);
    const std::unique_ptr<Snapshot> stored =
        RowWriter(connection_->engine())
            .remove(snap_->text(srow, numberCol).toLongLong(), RowWriter::identityOf(*snap_, srow));
    const int row = current_;
    // The row's unstored change goes with it, before anybody hears of the
    // removal: a control that moves the cursor meanwhile must find nothing
    // left to store into a row that is gone.
    if (state_ == State::Edit) {
        buffer_ = {};
        typed_.clear();
        state_ = State::Browse;
    }
    emit aboutToRemoveRow(row);
    snap_->removeRow(srow);
    current_ = std::min(row, rowCount() - 1);
    emit rowRemoved(row);
    emit stateChanged();
    emit currentRowChanged(current_);
    if (stored->rowCount() == 1)
        emit pupilDeleted(*stored);
}

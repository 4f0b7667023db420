#pragma once

#include "data/engines/Engine.h"
#include "data/schema/Param.h"
#include "data/rows/Snapshot.h"
#include "data/view/ViewReading.h"
#include "data/view/ViewRequest.h"

#include <QObject>
#include <QStringList>
#include <memory>

class BackgroundRead;
class Connection;

// The record view (ADOQuery1): the statement text with its parameters, the
// client-side snapshot of the rows it selected, the current row, and the
// unstored change of that row. It also executes commands.
//
// Rows are numbered as the user sees them: while a new row is being typed
// it stands among the snapshot's rows at its place.
class RecordView : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit RecordView(Connection *connection, QObject *parent = nullptr);
    ~RecordView() override;
    Connection *connection() const { return connection_; }

    // --- statement text. Any change drops the parameters and the request,
    // which belong to the old text, and closes the view first, except while
    // the window is being created (setLoading).
    QStringList sql() const { return sql_; }
    QString sqlText() const; // every line followed by a line break
    void clearSql();
    void addSqlLine(const QString &line);
    void setSql(const QString &text);
    void setParameters(Params params) { params_ = std::move(params); }
    const Params &parameters() const { return params_; }
    // What the page that set the text wants of it; without one the text
    // runs as it is written.
    void setRequest(ViewRequest request) { request_ = std::move(request); }
    const ViewRequest &request() const { return request_; }
    void setLoading(bool loading) { loading_ = loading; }

    // --- opening and closing
    // Throws DbError and leaves the view closed on failure; a connection
    // found lost is made again and the statement read once more.
    void open();
    void close(); // discards an unstored change
    bool isActive() const { return state_ != State::Inactive; }
    State state() const { return state_; }
    // A reading the user cancelled (DbError Cancelled) shows the rows the
    // view showed when it closed last, with its statement, as they were;
    // open() does so itself. False, the view left closed, when they are
    // gone or the view is open.
    bool showAsBefore();
    // Whether every pupil's rows are still being read: the view shows
    // those that have come, and grows as the others come.
    bool isReading() const { return read_ != nullptr; }
    // Waits until every row has come (with the busy cursor, and the
    // progress window that may cancel it). Throws DbError when the reading
    // failed or was cancelled, the view left closed. Anything that needs
    // every row, or the register, calls this first; the connection does
    // for whatever uses the engine.
    void finishReading();
    // Executes the statement as a command; the view is not touched.
    // Returns the number of rows the command affected.
    qint64 execSql();

    // --- rows
    int rowCount() const;
    int columnCount() const;
    const std::vector<ColumnInfo> &columns() const;
    int columnIndex(const QString &name) const;
    QString text(int row, int col) const;
    bool isNull(int row, int col) const;
    const Snapshot *snapshot() const { return snap_.get(); }

    int currentRow() const { return current_; }
    // Moves the cursor; an unstored change is stored first (throws when
    // that fails, and the cursor stays), an untouched new row is dropped.
    void setCurrentRow(int row);
    QString currentText(const QString &column) const;

    // --- the unstored change of the current row
    bool isModified() const; // typed values not stored yet
    // The first changing key: the current row gets an unstored change; in
    // a view without rows a new row is started. Returns false when the
    // view is closed and nothing can be typed.
    bool edit();
    // Gives a typed text to a column of the current row; throws DbError
    // when the column cannot take it (the row keeps its earlier value).
    void setFieldText(int col, const QString &text);
    void insertRow(int before); // a new, empty row before `before`
    void appendRow();
    // Stores the change, only while the row still holds the pupil it showed
    // (RowWriter::update); throws, keeping the change, when refused.
    void post();
    void cancel(); // discards the change; a new row is dropped
    // Deletes the current row from BD at once (a new row is only dropped).
    void deleteCurrent();

signals:
    void aboutToReset();
    void reset(); // opened or closed: every row may differ
    void aboutToInsertRow(int row);
    void rowInserted(int row);
    void aboutToRemoveRow(int row);
    void rowRemoved(int row);
    void rowChanged(int row); // values or the row's state changed
    void currentRowChanged(int row);
    void stateChanged();
    // deleteCurrent removed a pupil from BD: its row as BD held it.
    void pupilDeleted(const Snapshot &stored);
    // Rows that came while the view was being read, shown at its end.
    void aboutToAppendRows(int first, int last);
    void rowsAppended();
    // The rows being read failed to come, with no action of the user's
    // waiting for them: the view is closed, and the user is to be told
    // (`damaged`: because the register's file is damaged).
    void readingFailed(const QString &text, const QString &details, bool damaged);
    // The rows read behind the window have all come, or failed to: the
    // engine is free again.
    void readingOver();

private:
    void sqlChanging();
    // Rows shown anew from the current row on: nothing typed, browsing.
    void browseAnew();
    void setState(State s);
    void dropNewRow();
    void show(std::unique_ptr<Snapshot> snap, int current);
    // Starts reading every pupil in the background; the view shows the
    // first rows, or every row when they came at once.
    void readInBackground(Engine &engine, const std::optional<ChangeStamp> &stamp);
    void showRowsCome();
    void readingEnded();
    // The rows being read are to be destroyed: the view forgets them.
    void letGoOfRows();
    int snapshotRow(int row) const; // -1 for the new row

    Connection *connection_;
    QStringList sql_;
    Params params_;
    ViewRequest request_;
    bool loading_ = false;
    // The rows shown. While they are being read, the snapshot is the
    // reading's, not owned here (released, never freed), and only
    // shownRows_ of them are shown.
    std::unique_ptr<Snapshot> snap_;
    std::unique_ptr<BackgroundRead> read_;
    bool streaming_ = false;
    bool finishing_ = false;
    bool destroying_ = false;
    std::size_t shownRows_ = 0;
    std::optional<ChangeStamp> readStamp_;
    // Whether snap_ holds every pupil as the table lies (all pupils, or all
    // of them sorted), and those rows kept after the view closed, for the
    // next sort to order again while nothing changed.
    bool snapIsEveryPupil_ = false;
    HeldRows held_;
    // What the view showed when it closed last, kept until it opens again
    // (every pupil's rows in held_, any others here).
    struct Shown {
        bool valid = false;
        QStringList sql;
        Params params;
        ViewRequest request;
        bool everyPupil = false;
        int current = -1;
        std::unique_ptr<Snapshot> rows;
    };
    Shown before_;
    State state_ = State::Inactive;
    int current_ = -1;
    // The unstored change: the current row's values with what was typed.
    Snapshot::RowValues buffer_;
    std::vector<bool> typed_;
};

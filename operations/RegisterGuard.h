#pragma once

#include "data/files/OpenCheck.h"

#include <QObject>

class DbError;
class QWidget;
class RecordView;

// What the window does for the register file it opened, once its grid has
// first been painted and its rows have all come, so as never to delay
// either: the file checked and, when it was opened for writing, backed up
// (OpenCheck). A damaged file is said in one box that offers its newest
// intact backup, SQLite's own words behind its details; declined, or with
// none, the register is only read from then on, every write refused with a
// message. A failure to read the rows because the file is damaged waits
// for that box rather than saying the same in one of its own. Search
// indexes found damaged and made anew are said in a box. A backup that
// could not be made is said once, in a box naming the folder; the register
// is used as usual. A register on a server is left to its server.
class RegisterGuard : public QObject {
    Q_OBJECT
public:
    // What a window does for its register file as it opens.
    enum class AtOpen {
        CheckAndBackUp, // what every window of the program does
        Nothing,        // the start-up measured without that work, to compare
    };

    // `painted` is the widget whose first paint starts the work.
    RegisterGuard(RecordView &view, QWidget *window, QWidget *painted, AtOpen work = AtOpen::CheckAndBackUp);

    // Whether there is work to do for the file (none for a server, or a
    // register that did not open), and the work once it has begun.
    bool hasWork() const { return !file_.isEmpty(); }
    OpenCheck *check() const { return check_; }

    // A failure to read the register's rows: one that says the file is
    // damaged is kept for the check's box, and true returned; any other is
    // the caller's to report.
    bool takesFailure(const DbError &failure);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start();
    void onDamaged(const OpenCheck::Damage &damage);
    void onMended(const OpenCheck::Mended &mended);
    void onBackupFailed(const QString &message);
    void onDone();

    RecordView &view_;
    QWidget *window_;
    QWidget *painted_;
    QString file_;
    bool forWriting_ = false;
    bool wasPainted_ = false;
    OpenCheck *check_ = nullptr;
    // The failure to read the rows kept for the check's box.
    QString readFailure_, readFailureDetails_;
    bool damageSaid_ = false;
};

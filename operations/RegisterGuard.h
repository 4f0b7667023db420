#pragma once

#include "data/files/OpenCheck.h"

#include <QObject>

class QWidget;
class RecordView;

// What the window does for the register file it opened, once its grid has
// first been painted so as never to delay it: the file checked and, when it
// was opened for writing, backed up (OpenCheck). A damaged file is said in a box that offers its
// newest intact backup; declined, or with none, the register is only read
// from then on, every write refused with a message. A backup that could
// not be made is said once, in a box naming the folder; the register is
// used as usual. A register on a server is left to its server.
class RegisterGuard : public QObject {
    Q_OBJECT
public:
    // `painted` is the widget whose first paint starts the work.
    RegisterGuard(RecordView &view, QWidget *window, QWidget *painted);

    // Whether there is work to do for the file (none for a server, or a
    // register that did not open), and the work once it has begun.
    bool hasWork() const { return !file_.isEmpty(); }
    OpenCheck *check() const { return check_; }

    // Whether windows made from now on do that work; on unless turned off,
    // which only the start-up measurement does, to compare.
    static void setWorkAtOpen(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start();
    void onDamaged(const OpenCheck::Damage &damage);
    void onBackupFailed(const QString &message);

    RecordView &view_;
    QWidget *window_;
    QWidget *painted_;
    QString file_;
    bool forWriting_ = false;
    OpenCheck *check_ = nullptr;
};

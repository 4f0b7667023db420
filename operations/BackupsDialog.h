#pragma once

#include <QDialog>

class QPushButton;
class QTableWidget;
class RecordView;

// «Резервные копии»: the backups of the register the window shows, newest
// first, each with its date, its pupils and its size; «Вернуть…» brings
// the chosen one back after a confirmation (BackupRestore), as
// `pupil-register --restore` does.
class BackupsDialog : public QDialog {
    Q_OBJECT
public:
    BackupsDialog(RecordView &view, QWidget *parent);

    // A file's size as the list shows it: «12 КБ», «3,4 МБ».
    static QString shownSize(qint64 bytes);

private:
    void restoreChosen();

    RecordView &view_;
    QTableWidget *table_;
    QPushButton *restore_;
};

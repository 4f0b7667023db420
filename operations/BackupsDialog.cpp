/*
 * Builds the window that lists a register's backups and starts the return of one of them. The
 * constructor reads the list once and fills the table, storing each backup's path and time in the
 * item of its first column. restoreChosen takes them from there, asks for confirmation and hands
 * them to BackupRestore::bringBack, which closes and refills the same view the dialog was opened
 * with.
 */
#include "operations/BackupsDialog.h"
#include "controls/Dispatch.h"
#include "controls/MessageBoxes.h"
#include "data/files/RegisterCheck.h"
#include "data/files/Backups.h"
#include "data/schema/DbError.h"
#include "data/view/RecordView.h"
#include "operations/BackupRestore.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QTableWidgetItem *cell(const QString &text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(align);
    // Leaving out Qt::ItemIsEditable keeps the text from being typed over; the row can still be
    // selected.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

BackupsDialog::BackupsDialog(RecordView &view, QWidget *parent) : QDialog(parent), view_(view)
{
    setObjectName(QStringLiteral("BackupsDialog"));
    setWindowTitle(QStringLiteral("Резервные копии"));
    const QString file = BackupRestore::registerFileOf(*view.connection());
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Копии реестра «%1» в папке «%2»:")
                                     .arg(QFileInfo(file).fileName(), QDir::toNativeSeparators(Backups::folderOf(file))),
                                 this));
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("BackupTable"));
    table_->setColumnCount(3);
    table_->setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Учеников"), QStringLiteral("Размер")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    const std::vector<Backups::Entry> backups = Backups::list(file);
    table_->setRowCount(int(backups.size()));
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    for (int r = 0; r < int(backups.size()); ++r) {
        const Backups::Entry &b = backups[std::size_t(r)];
        QString pupils;
        try {
            // Counting opens each backup by itself, so a failure here costs one cell and not the
            // whole list. The row stays selectable, and its text then stands in the confirmation
            // in place of a number.
            pupils = QString::number(RegisterCheck::pupilsIn(b.path));
        } catch (const DbError &) {
            pupils = QStringLiteral("не читается");
        }
        QTableWidgetItem *date = cell(BackupRestore::shownTime(b.made));
        // The shown date goes only to the minute, so the row carries its exact path and time as
        // data. restoreChosen looks for both under these same roles in column 0.
        date->setData(Qt::UserRole, b.path);
        date->setData(Qt::UserRole + 1, b.made);
        table_->setItem(r, 0, date);
        table_->setItem(r, 1, cell(pupils, right));
        table_->setItem(r, 2, cell(shownSize(b.bytes), right));
    }
    // Widths are measured from the contents, so this has to follow the filling of the rows.
    table_->resizeColumnsToContents();
    if (!backups.empty())
        table_->selectRow(0);
    layout->addWidget(table_);
    auto *buttons = new QDialogButtonBox(this);
    // An ActionRole button neither accepts nor rejects the dialog, so its click is connected by
    // itself below and the window stays open while the question is asked.
    restore_ = buttons->addButton(QStringLiteral("Вернуть…"), QDialogButtonBox::ActionRole);
    restore_->setObjectName(QStringLiteral("RestoreButton"));
    restore_->setEnabled(!backups.empty());
    QPushButton *close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(restore_, &QPushButton::clicked, this, &BackupsDialog::restoreChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(440, 320);
}

QString BackupsDialog::shownSize(qint64 bytes)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // Kilobytes are rounded up, so a file of 1 byte shows as 1 and one of 12000 bytes as 12:
    // (12000 + 1023) / 1024. Only an empty file shows 0.
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 КБ").arg((bytes + 1023) / 1024);
    // From 1048576 bytes on, one decimal with the Russian comma, whatever the system's locale:
    // 3565158 bytes give «3,4 МБ».
    return QStringLiteral("%1 МБ").arg(russian.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1));
}

void BackupsDialog::restoreChosen()
{
    // Selecting a row selects its three cells, so whichever comes first serves only to find the
    // row; the data is then read from column 0.
    const QList<QTableWidgetItem *> chosen = table_->selectedItems();
    if (chosen.isEmpty())
        return;
    const QTableWidgetItem *date = table_->item(chosen.first()->row(), 0);
    const QString path = date->data(Qt::UserRole).toString();
    const QDateTime made = date->data(Qt::UserRole + 1).toDateTime();
    const QString pupils = table_->item(date->row(), 1)->text();
    if (!MessageBoxes::question(QStringLiteral("Вернуть резервную копию от %1 (учеников: %2)? Всё, что в реестре сейчас, "
                                               "заменится ею; реестр в нынешнем виде сохранится в папке «%3».")
                                    .arg(BackupRestore::shownTime(made), pupils, Backups::kFolderName),
                                this))
        return;
    // The dialog closes only when run returns true; otherwise the list stays for another choice.
    // The dialog is passed as the parent, so the boxes of bringBack open over it.
    if (Dispatch::run([&] { BackupRestore::bringBack(view_, path, made, this); }))
        accept();
}

#include "operations/GridMenu.h"
#include "controls/DBGrid.h"
#include "controls/Dispatch.h"
#include "controls/FileChooser.h"
#include "controls/MessageBoxes.h"
#include "controls/PrintPreview.h"
#include "data/view/Connection.h"
#include "data/view/DeletedPupils.h"
#include "data/view/RecordView.h"
#include "lists/ListFile.h"
#include "lists/ListPages.h"
#include "operations/BackupRestore.h"
#include "operations/BackupsDialog.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPrinter>
#include <QShortcut>

namespace {

const QString kPrint = QStringLiteral("Печать…");
const QString kSave = QStringLiteral("Сохранить как…");
const QString kRestore = QStringLiteral("Вернуть удалённого");
const QKeySequence kPrintKey(Qt::CTRL | Qt::Key_P);
const QKeySequence kSaveKey(Qt::CTRL | Qt::Key_S);
const QString kBackups = QStringLiteral("Резервные копии…");

// A file name made of a list's title: what no file system takes left out.
QString fileNameOf(const QString &title)
{
    QString name = title;
    for (const QChar c : QStringLiteral("/\\:*?\"<>|"))
        name.remove(c);
    return name.simplified();
}

QString entry(const QString &text, const QString &blocked)
{
    return blocked.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, blocked);
}

} // namespace

GridMenu::GridMenu(DBGrid *grid, DeletedPupils *deleted, const Connection *connection)
    : QObject(grid), grid_(grid), deleted_(deleted), connection_(connection)
{
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    auto key = [this](QKeySequence sequence, auto blocked, const QString &refusal, void (GridMenu::*action)(),
                      Qt::ShortcutContext context) {
        auto *shortcut = new QShortcut(sequence, grid_, nullptr, nullptr, context);
        connect(shortcut, &QShortcut::activated, this,
                [this, blocked, refusal, action] { onKey((this->*blocked)(), refusal, action); });
    };
    // Printing and saving the grid's list wherever the focus is in the
    // window (after a search it stays on the search page); bringing back
    // only in the grid, since Ctrl+Z undoes typing in every field.
    key(kPrintKey, &GridMenu::listBlocked, QStringLiteral("Печать невозможна"), &GridMenu::print,
        Qt::WindowShortcut);
    key(kSaveKey, &GridMenu::listBlocked, QStringLiteral("Сохранение невозможно"), &GridMenu::save,
        Qt::WindowShortcut);
    key(QKeySequence(Qt::CTRL | Qt::Key_Z), &GridMenu::restoreBlocked,
        QStringLiteral("Вернуть удалённого ученика нельзя"), &GridMenu::restore, Qt::WidgetWithChildrenShortcut);
}

QString GridMenu::folder() const
{
    return connection_ ? connection_->folder() : QDir::currentPath();
}

QWidget *GridMenu::boxParent() const
{
    return grid_->window();
}

QString GridMenu::listBlocked() const
{
    const RecordView *view = grid_->recordView();
    if (!view || !view->isActive())
        return QStringLiteral("таблица закрыта");
    const bool onlyNewRow =
        view->rowCount() == 1 && view->state() == RecordView::State::Insert && !view->isModified();
    if (view->rowCount() == 0 || onlyNewRow)
        return QStringLiteral("список пуст");
    return {};
}

QString GridMenu::restoreBlocked() const
{
    if (!deleted_ || deleted_->isEmpty())
        return QStringLiteral("никто не удалён");
    return {};
}

QString GridMenu::backupsBlocked() const
{
    const RecordView *view = grid_->recordView();
    if (!view || !view->connection())
        return QStringLiteral("таблица закрыта");
    if (BackupRestore::registerFileOf(*view->connection()).isEmpty())
        return QStringLiteral("реестр на сервере");
    return {};
}

void GridMenu::onKey(const QString &blocked, const QString &refusal, void (GridMenu::*action)())
{
    if (!blocked.isEmpty()) {
        MessageBoxes::information(QStringLiteral("%1: %2.").arg(refusal, blocked), boxParent());
        return;
    }
    Dispatch::run([&] { (this->*action)(); });
}

bool GridMenu::eventFilter(QObject *watched, QEvent *event)
{
    // A cell editor, as it comes: the keys of the window's list stay its
    // own while a cell is typed into.
    // (The grid is asked for its viewport only on these events: it also
    // filters the events of the grid being destroyed.)
    if (event->type() == QEvent::ChildAdded && watched == grid_->viewport()) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    if (event->type() == QEvent::ShortcutOverride && watched != grid_ && watched != grid_->viewport()) {
        const auto *e = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(e->keyCombination());
        if (pressed == kPrintKey || pressed == kSaveKey) {
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        auto *e = static_cast<QContextMenuEvent *>(event);
        if (e->reason() == QContextMenuEvent::Mouse)
            popUp(e->globalPos());
        else
            popUp(QPoint());
        return true;
    }
    // The Menu key, which some platforms leave to the program.
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        auto *e = static_cast<QKeyEvent *>(event);
        if (e->key() == Qt::Key_Menu && e->modifiers() == Qt::NoModifier) {
            popUp(QPoint());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void GridMenu::popUp(const QPoint &globalPos)
{
    // A platform that turns the Menu key into a context menu of its own
    // finds the first one open.
    for (const QMenu *open : grid_->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        if (open->isVisible())
            return;
    QPoint at = globalPos;
    if (at.isNull()) {
        const QModelIndex current = grid_->currentIndex();
        const QRect cell = current.isValid() ? grid_->visualRect(current) : QRect();
        at = grid_->viewport()->mapToGlobal(cell.isValid() ? cell.center() : grid_->viewport()->rect().center());
    }
    auto *menu = new QMenu(grid_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const QString &text, const QString &blocked, QKeySequence key, void (GridMenu::*action)()) {
        QAction *a = menu->addAction(entry(text, blocked));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
        a->setEnabled(blocked.isEmpty());
        connect(a, &QAction::triggered, this, [this, action] { Dispatch::run([&] { (this->*action)(); }); });
    };
    const QString list = listBlocked();
    add(kPrint, list, QKeySequence(Qt::CTRL | Qt::Key_P), &GridMenu::print);
    add(kSave, list, QKeySequence(Qt::CTRL | Qt::Key_S), &GridMenu::save);
    menu->addSeparator();
    // Who would come back, so that going further back is no guess.
    const QString restoreBlock = restoreBlocked();
    add(restoreBlock.isEmpty() ? QStringLiteral("%1: %2").arg(kRestore, deleted_->latest().described()) : kRestore,
        restoreBlock, QKeySequence(Qt::CTRL | Qt::Key_Z), &GridMenu::restore);
    add(kBackups, backupsBlocked(), QKeySequence(), &GridMenu::backups);
    menu->popup(at);
}

std::vector<PupilLists::ShownColumn> GridMenu::shownColumns(const DBGrid &grid)
{
    std::vector<PupilLists::ShownColumn> out;
    const QHeaderView *header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0)
            continue;
        out.push_back({grid.model()->headerData(logical, Qt::Horizontal).toString(), header->sectionSize(logical)});
    }
    return out;
}

PupilList GridMenu::list() const
{
    // The cell being typed into counts as the grid shows it: its text goes
    // to the row's change, as moving to another cell would give it.
    if (grid_->isEditing()) {
        QWidget *editor = grid_->indexWidget(grid_->currentIndex());
        if (!editor && grid_->isAncestorOf(QApplication::focusWidget()))
            editor = QApplication::focusWidget();
        if (editor)
            emit grid_->itemDelegate()->commitData(editor);
    }
    // A list holds every row: those still being read are waited for.
    grid_->recordView()->finishReading();
    return PupilLists::fromView(*grid_->recordView(), shownColumns(*grid_));
}

void GridMenu::print()
{
    const PupilList pupils = list();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(ListPages::pageLayoutFor(pupils));
    printer.setDocName(pupils.title());
    PrintPreview::show(printer, QStringLiteral("Печать: %1").arg(pupils.title()), folder(),
                       [&pupils](QPrinter &p) { ListPages::paint(pupils, p); }, boxParent());
}

void GridMenu::save()
{
    const PupilList pupils = list();
    // The filters of the save dialog, the format offered first.
    const std::vector<const ListFile::FormatEntry *> offered = ListFile::offered();
    QStringList filters;
    for (const ListFile::FormatEntry *entry : offered)
        filters << entry->filter;
    const QString suggested =
        QDir(folder()).filePath(fileNameOf(pupils.title()) + u'.' + ListFile::entryOf(ListFile::kOffered).extension);
    const FileChooser::Choice choice =
        FileChooser::saveFile(boxParent(), QStringLiteral("Сохранить список"), suggested, filters, 0);
    if (choice.file.isEmpty())
        return;
    // The extension decides; a name with another one is written as the
    // chosen filter says.
    const ListFile::Format format = ListFile::formatOf(choice.file).value_or(
        choice.filter >= 0 && std::size_t(choice.filter) < offered.size() ? offered[std::size_t(choice.filter)]->format
                                                                           : ListFile::kOffered);
    // The dialog has asked before a file is replaced.
    ListFile::save(pupils, choice.file, format, ListFile::Existing::Replace);
    MessageBoxes::information(QStringLiteral("Записано учеников: %1 в «%2».")
                                  .arg(pupils.rowCount())
                                  .arg(QDir::toNativeSeparators(choice.file)),
                              boxParent());
}

void GridMenu::restore()
{
    RecordView *view = grid_->recordView();
    if (!view || !deleted_)
        return;
    const qint64 number = deleted_->latest().number;
    // Showing the register again leaves the current row: its change is
    // stored first, as leaving it in the grid stores it, and when that is
    // refused nobody comes back.
    view->post();
    deleted_->restoreLatest(*view);
    // The pupil is shown where the register now lists it.
    const int col = view->columnIndex(QStringLiteral("№"));
    for (int r = 0; col >= 0 && r < view->rowCount(); ++r)
        if (view->text(r, col).toLongLong() == number) {
            view->setCurrentRow(r);
            break;
        }
}

void GridMenu::backups()
{
    RecordView *view = grid_->recordView();
    if (!view)
        return;
    BackupsDialog dialog(*view, boxParent());
    dialog.exec();
}

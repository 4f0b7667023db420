#pragma once

#include "controls/FileChooser.h"
#include "controls/PrintPreview.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTest>
#include <deque>

// Answers the file and print dialogs as a user would and remembers what
// each showed: the save dialog with the files the test gives, the print
// preview by looking at its pages and, when asked, printing them into a PDF
// file through the preview's own printer.
class DialogRecorder {
public:
    struct SaveDialog {
        QString caption;
        QStringList filters;
        QString selectedFilter;
        QString suggested; // the file offered
        QString defaultSuffix;
    };
    struct Preview {
        QString caption;
        int pages = 0;
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
    };

    DialogRecorder()
    {
        FileChooser::setHook([this](QFileDialog &d) { return answer(d); });
        PrintPreview::setHook([this](QPrintPreviewDialog &d) { look(d); });
    }
    ~DialogRecorder()
    {
        FileChooser::setHook({});
        PrintPreview::setHook({});
    }
    DialogRecorder(const DialogRecorder &) = delete;
    DialogRecorder &operator=(const DialogRecorder &) = delete;

    // The next save dialog is answered with this file and filter; without
    // an answer it is cancelled.
    void saveNextAs(const QString &file, int filter = 0) { answers_.push_back({file, filter}); }
    // The next preview prints its pages into this PDF file.
    void printNextInto(const QString &pdf) { pdfs_.push_back(pdf); }

    const QList<SaveDialog> &saveDialogs() const { return saves_; }
    const QList<Preview> &previews() const { return previews_; }

private:
    FileChooser::Choice answer(QFileDialog &d)
    {
        saves_ << SaveDialog{d.windowTitle(), d.nameFilters(), d.selectedNameFilter(),
                             d.selectedFiles().value(0), d.defaultSuffix()};
        if (answers_.empty())
            return {};
        const FileChooser::Choice c = answers_.front();
        answers_.pop_front();
        return c;
    }

    void look(QPrintPreviewDialog &d)
    {
        auto *preview = d.findChild<QPrintPreviewWidget *>();
        QVERIFY(preview);
        preview->updatePreview();
        previews_ << Preview{d.windowTitle(), preview->pageCount(), d.printer()->pageLayout().orientation()};
        if (pdfs_.empty())
            return;
        d.printer()->setOutputFormat(QPrinter::PdfFormat);
        d.printer()->setOutputFileName(pdfs_.front());
        pdfs_.pop_front();
        preview->print();
    }

    QList<SaveDialog> saves_;
    QList<Preview> previews_;
    std::deque<FileChooser::Choice> answers_;
    std::deque<QString> pdfs_;
};

// The grid's context menu while it is open.
inline QMenu *openMenu()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Its entries' texts, "-" for a separator and a "!" before one disabled.
inline QStringList menuEntries(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : (a->isEnabled() ? QString() : QStringLiteral("!")) + a->text());
    return out;
}

// Chooses an entry as the user does: a click on it.
inline void chooseEntry(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no entry «%1»").arg(text)));
}

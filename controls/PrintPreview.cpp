#include "controls/PrintPreview.h"
#include "controls/Dispatch.h"
#include "controls/PreviewKeys.h"
#include "platform/Files.h"

#include <QChildEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace PrintPreview {

namespace {

Hook &hook()
{
    static Hook h;
    return h;
}

// Qt's print dialog, which the preview makes when its print button is
// pressed, offers a file in the home folder (or the working folder below
// it): as it is shown, the file offered is made the document's in `folder`.
class FileOffer : public QObject {
public:
    FileOffer(QPrinter &printer, QString folder, QObject *parent)
        : QObject(parent), printer_(printer), folder_(std::move(folder))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                child->installEventFilter(this);
        } else if (event->type() == QEvent::Show && qobject_cast<QPrintDialog *>(watched) &&
                   printer_.outputFileName().isEmpty()) {
            if (auto *file = watched->findChild<QLineEdit *>(QStringLiteral("filename")))
                file->setText(QDir(folder_).filePath(printer_.docName() + QStringLiteral(".pdf")));
        }
        return false;
    }

private:
    QPrinter &printer_;
    QString folder_;
};

// Paints; into a file, one that only its owner may read, as every list the
// program writes is.
void paintOwnerOnly(QPrinter &printer, const Paint &paint)
{
    const QString file = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    if (file.isEmpty()) {
        paint(printer);
        return;
    }
    const Platform::Files::OwnerOnlyCreation ownerOnly;
    paint(printer);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

void show(QPrinter &printer, const QString &caption, const QString &folder, const Paint &paint, QWidget *parent)
{
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(caption);
    PreviewKeys::attach(dialog);
    dialog.installEventFilter(new FileOffer(printer, folder, &dialog));
    // Called back from inside Qt's own code: nothing may escape it.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&paint](QPrinter *p) { Dispatch::run([&] { paintOwnerOnly(*p, paint); }); });
    if (hook()) {
        hook()(dialog);
        return;
    }
    dialog.exec();
}

void setHook(Hook h)
{
    hook() = std::move(h);
}

} // namespace PrintPreview

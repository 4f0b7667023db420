#include "controls/PrintPreview.h"
#include "controls/Dispatch.h"
#include "controls/PreviewKeys.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

namespace PrintPreview {

namespace {

Hook &hook()
{
    static Hook h;
    return h;
}

} // namespace

void show(QPrinter &printer, const QString &caption, const Paint &paint, QWidget *parent)
{
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(caption);
    PreviewKeys::attach(dialog);
    // Called back from inside Qt's own code: nothing may escape it.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&paint](QPrinter *p) { Dispatch::run([&] { paint(*p); }); });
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

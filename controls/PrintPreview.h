#pragma once

#include <functional>

class QPrinter;
class QPrintPreviewDialog;
class QString;
class QWidget;

// Qt's print preview, whose own buttons print on paper and export to PDF,
// each through the same painting. It goes through here, so that a test can
// look at it (and print from it) without a modal loop.
namespace PrintPreview {

// Paints the pages on the printer as its layout stands when asked: first for
// the preview, again whenever the user turns the page or prints.
using Paint = std::function<void(QPrinter &printer)>;

// Shows the preview of what `paint` paints on `printer`, set up beforehand
// (page size, orientation, document name); returns when it is closed. A
// failure to paint is reported as any failure of a user's action is.
// Printing into a file offers the document's name in `folder`, and the file
// is readable by its owner only.
void show(QPrinter &printer, const QString &caption, const QString &folder, const Paint &paint, QWidget *parent);

// A test answers the next previews: the hook gets the dialog, connected to
// the painting, instead of the user.
using Hook = std::function<void(QPrintPreviewDialog &dialog)>;
void setHook(Hook hook);

} // namespace PrintPreview

#pragma once

class QPrintPreviewDialog;

// Qt's print preview for the keyboard: Tab goes from the page view along
// its tool bar, every button included, in the order the bar shows them
// (the bar's extension button last, where the dialog is too narrow for
// them all), and Ctrl+P prints (the print dialog first), as in any program that
// prints.
namespace PreviewKeys {

void attach(QPrintPreviewDialog &dialog);

} // namespace PreviewKeys

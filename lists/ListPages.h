#pragma once

#include <QPageLayout>

class QIODevice;
class QPagedPaintDevice;
class PupilList;

// The list on paper, one layout for the printer and for a PDF file: A4
// pages, each headed by the list's title and the day it was made, then the
// column titles; the pupils in rows whose texts wrap within their column
// rather than being cut, each column as wide as most of its values need, a
// short value and «№ 94» never split, a word broken only where it alone is
// wider than its column; "Стр. N из M" at the foot of every page, and the
// number of pupils after the last.
namespace ListPages {

// Portrait when the columns fit across an A4 page at the widths the grid
// gives them, landscape otherwise.
QPageLayout::Orientation orientationFor(const PupilList &list);
// A4 in that orientation, with the list's margins.
QPageLayout pageLayoutFor(const PupilList &list);

// Paints the list on the device as its page layout now stands (the user may
// have turned the page in the print dialog), the columns spread across the
// page's width; returns the number of pages. The device must not be
// painted on yet.
int paint(const PupilList &list, QPagedPaintDevice &device);

// The list as a PDF document on A4, written into `out`. Needs a
// QGuiApplication for its fonts.
void writePdf(const PupilList &list, QIODevice &out);

} // namespace ListPages

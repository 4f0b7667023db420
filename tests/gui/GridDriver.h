/*
 * Wraps a live main window so that a test can act on its grid and read back what it shows. Call
 * show() first: it leaves the window active and the grid focused, and keys go to the widget
 * focused at that moment. Cells are addressed by row number and header text, which columnOf()
 * turns into a column for both clicks and reads.
 */
#pragma once

#include "app/Unit1.h"
#include "controls/DBGrid.h"
#include "controls/IndicatorHeader.h"
#include "data/RecordModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

// Drives the main window's grid the way a user does: keys go to whatever
// has the focus, clicks land on a cell's centre.
struct GridDriver {
    // Held by reference, so the form must outlive the driver.
    TForm1 &form;
    DBGrid *grid() const { return form.DBGrid1; }

    // A failed check returns from this method only; the calling test runs on.
    void show()
    {
        form.showAtStoredPlace();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        grid()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(grid()->hasFocus());
    }

    static QWidget *focus() { return QApplication::focusWidget(); }

    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) const { QTest::keyClick(focus(), k, m); }

    // Types text as the keyboard would send it, Cyrillic included.
    void typeText(const QString &text) const
    {
        // Focus is looked up anew for each event, because a press may move it, for instance into a
        // cell editor. The key code is 0, so only the event's text carries the character.
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(focus(), &press);
            QApplication::sendEvent(focus(), &release);
        }
    }

    int columnOf(const QString &field) const
    {
        for (int i = 0; i < grid()->model()->columnCount(); ++i)
            if (grid()->model()->headerData(i, Qt::Horizontal).toString() == field)
                return i;
        // No header matches; click() and cell() pass this on unchecked.
        return -1;
    }

    QPoint cellCentre(int row, int col) const
    {
        // Viewport coordinates, hence the viewport as click()'s target; nothing scrolls the row
        // into view first.
        return grid()->visualRect(grid()->model()->index(row, col)).center();
    }

    void click(int row, const QString &field) const
    {
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(row, columnOf(field)));
    }

    QString cell(int row, const QString &field) const
    {
        return grid()->model()->data(grid()->model()->index(row, columnOf(field))).toString();
    }

    int rows() const { return grid()->model()->rowCount(); }
    // -1 when no cell is current.
    int currentRow() const { return grid()->currentIndex().row(); }
    QString currentField() const
    {
        return grid()->model()->headerData(grid()->currentIndex().column(), Qt::Horizontal).toString();
    }
    IndicatorHeader::Mark mark(int row) const { return grid()->indicator()->markOf(row); }
    bool editing() const { return grid()->isEditing(); }
};

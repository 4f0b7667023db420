#pragma once

#include "app/Unit1.h"
#include "controls/DBGrid.h"
#include "controls/IndicatorHeader.h"
#include "data/view/RecordModel.h"
#include "data/view/RecordView.h"
#include "operations/RegisterGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

// Acts on the main window the way a user does: keys go to whatever has the
// focus, text arrives as the keyboard sends it, clicks land on buttons,
// options, tabs and the centres of the grid's cells. It also reads what the
// grid shows.
struct WindowDriver {
    TForm1 &form;

    DBGrid *grid() const { return form.DBGrid1; }

    // --- the window and the focus

    // Shows the window at its stored place and makes it the active one.
    void show() const
    {
        form.showAtStoredPlace();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

    // Waits until the check and backup of the register file made as the
    // window opened it have ended and said what they found.
    void waitForOpenCheck() const
    {
        const RegisterGuard *guard = form.registerGuard;
        if (guard && guard->hasWork())
            QTRY_VERIFY_WITH_TIMEOUT(guard->check() && guard->check()->isDone(), 30000);
    }

    void focusGrid() const
    {
        grid()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(grid()->hasFocus());
    }

    static QWidget *focus() { return QApplication::focusWidget(); }

    // --- the keyboard

    static void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(focus(), k, m); }

    // Types into whatever has the focus: each character as the text of a
    // key press and release, which is how a keyboard layout delivers
    // Cyrillic as well as Latin letters, digits and signs.
    static void type(const QString &text)
    {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(focus(), &press);
            QApplication::sendEvent(focus(), &release);
        }
    }

    // Clicks into a field and types at its end.
    static void typeInto(QWidget *field, const QString &text)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_End);
        type(text);
    }

    // --- the mouse on the pages

    static void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // On the round mark, which every style counts as the option.
    static void click(QRadioButton *option)
    {
        QTest::mouseClick(option, Qt::LeftButton, Qt::NoModifier, QPoint(6, option->height() / 2));
    }

    // A click on the page's tab.
    void choosePage(QWidget *page) const
    {
        QTabBar *tabs = form.PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                          tabs->tabRect(form.PageControl1->indexOf(page)).center());
        QCOMPARE(form.PageControl1->currentWidget(), page);
    }

    // --- the grid

    // The grid's column titled `field`; -1 when there is none.
    int columnOf(const QString &field) const
    {
        const QAbstractItemModel *m = grid()->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == field)
                return c;
        return -1;
    }

    QPoint cellCentre(int row, int col) const { return grid()->visualRect(grid()->model()->index(row, col)).center(); }

    void clickCell(int row, const QString &field) const
    {
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(row, columnOf(field)));
    }
    // Makes a row current with a click on its surname.
    void clickRow(int row) const { clickCell(row, QStringLiteral("Фамилия")); }

    QString cell(int row, const QString &field) const
    {
        return grid()->model()->data(grid()->model()->index(row, columnOf(field))).toString();
    }

    // The values of one column on the grid's lines of pupils, top to bottom
    // (the empty line for typing into an empty view left out).
    QStringList shown(const QString &field = QStringLiteral("№")) const
    {
        QStringList values;
        for (int r = 0; r < rows(); ++r)
            if (!grid()->recordModel()->isPlaceholder(r))
                values << cell(r, field);
        return values;
    }

    // Every line of the grid, the empty line for typing included.
    int rows() const { return grid()->model()->rowCount(); }
    int currentRow() const { return grid()->currentIndex().row(); }
    QString currentField() const
    {
        return grid()->model()->headerData(grid()->currentIndex().column(), Qt::Horizontal).toString();
    }
    IndicatorHeader::Mark mark(int row) const { return grid()->indicator()->markOf(row); }
    bool editing() const { return grid()->isEditing(); }

    // A change of the current row, given to the view but not stored yet.
    void changeCurrentRow(const QString &surname) const
    {
        QVERIFY(form.ADOQuery1->edit());
        form.ADOQuery1->setFieldText(form.ADOQuery1->columnIndex(QStringLiteral("Фамилия")), surname);
        QVERIFY(form.ADOQuery1->isModified());
    }
};

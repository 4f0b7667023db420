#pragma once

#include "app/Unit1.h"
#include "controls/DBGrid.h"
#include "data/RecordModel.h"
#include "data/RecordView.h"
#include "data/SqliteEngine.h"
#include "support/WorkDir.h"

#include <QApplication>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <array>

// Drives the pages of the main window the way a user does — clicks on
// buttons, options and tabs, keys to whatever has the focus — and reads the
// register file through a connection of its own.
struct PageDriver {
    TForm1 &form;

    using Pupil = std::array<QString, 9>; // Фамилия … Домашний телефон

    void show() const
    {
        form.showAtStoredPlace();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

    static QWidget *focus() { return QApplication::focusWidget(); }

    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) const { QTest::keyClick(focus(), k, m); }

    // Types into whatever has the focus, Cyrillic as the keyboard sends it.
    static void type(const QString &text)
    {
        for (QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(focus(), char(c.unicode()));
                continue;
            }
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

    static void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // On the round mark, which every style counts as the option.
    static void click(QRadioButton *option)
    {
        QTest::mouseClick(option, Qt::LeftButton, Qt::NoModifier, QPoint(6, option->height() / 2));
    }

    void choosePage(QWidget *page) const
    {
        QTabBar *tabs = form.PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                          tabs->tabRect(form.PageControl1->indexOf(page)).center());
        QCOMPARE(form.PageControl1->currentWidget(), page);
    }

    int gridColumn(const QString &field) const
    {
        const QAbstractItemModel *m = form.DBGrid1->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == field)
                return c;
        return -1;
    }

    // The values of one column on the grid's lines of pupils, top to bottom.
    QStringList shown(const QString &field = QStringLiteral("№")) const
    {
        const QAbstractItemModel *m = form.DBGrid1->model();
        QStringList values;
        for (int r = 0; r < m->rowCount(); ++r)
            if (!form.DBGrid1->recordModel()->isPlaceholder(r))
                values << m->data(m->index(r, gridColumn(field))).toString();
        return values;
    }

    void clickGridRow(int row) const
    {
        const QModelIndex cell = form.DBGrid1->model()->index(row, gridColumn(QStringLiteral("Фамилия")));
        QTest::mouseClick(form.DBGrid1->viewport(), Qt::LeftButton, Qt::NoModifier,
                          form.DBGrid1->visualRect(cell).center());
    }

    // A change of the current row in the grid, not stored yet.
    void changeCurrentRow(const QString &surname) const
    {
        QVERIFY(form.ADOQuery1->edit());
        form.ADOQuery1->setFieldText(form.ADOQuery1->columnIndex(QStringLiteral("Фамилия")), surname);
        QVERIFY(form.ADOQuery1->isModified());
    }
};

// The register file as another program sees it.
struct StoredRegister {
    const WorkDir &wd;

    void add(const QList<PageDriver::Pupil> &pupils) const
    {
        SqliteEngine e(wd.registerPath());
        for (const PageDriver::Pupil &p : pupils) {
            Params values;
            for (const QString &v : p)
                values.push_back(Param::fromText(v));
            e.execute(QStringLiteral("insert into BD (Фамилия, Имя, Отчество, [Дата рождения], Класс, Школа, Город, "
                                     "Адрес, [Домашний телефон]) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      values);
        }
    }

    void run(const QString &sql) const
    {
        SqliteEngine e(wd.registerPath());
        e.execute(sql, {});
    }

    // Every row's nine values after №, NULL shown as "<NULL>", by №.
    QMap<int, QStringList> rows() const
    {
        SqliteEngine e(wd.registerPath());
        const auto s = e.select(QStringLiteral("select * from BD order by №"), {});
        QMap<int, QStringList> all;
        for (std::size_t r = 0; r < s->rowCount(); ++r) {
            QStringList values;
            for (int c = 1; c < s->columnCount(); ++c)
                values << (s->isNull(r, c) ? QStringLiteral("<NULL>") : s->text(r, c));
            all.insert(s->text(r, 0).toInt(), values);
        }
        return all;
    }

    QStringList surnames() const
    {
        QStringList all;
        for (const QStringList &row : rows())
            all << row.first();
        return all;
    }
};

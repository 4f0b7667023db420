#pragma once

#include <QObject>

class QTabBar;
class QTabWidget;
class QWidget;

// How the focus follows a change of page in PageControl1, and shows on its
// tabs (FocusFrameStyle), as it did in the register's window: a click on a tab takes the focus to the tabs, so
// choosing a page with the mouse runs nothing; Ctrl+Tab and Ctrl+Shift+Tab
// from a control inside a page take the focus to the new page's first tab
// stop, or to its first control where it has none. A control that refuses
// to let the focus go (a bound field holding a refused text) keeps its page.
class PageSwitch : public QObject {
    Q_OBJECT
public:
    explicit PageSwitch(QTabWidget *pages);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The control of `page` that receives the focus when the page is entered.
    static QWidget *entryControl(QWidget *page);
    bool switchByKeyboard(int step);
    int neighbourPage(int step) const;

    QTabWidget *pages_;
    QTabBar *tabs_;
    // Compared with what an event filter sees, which may be an object being
    // destroyed and so no longer a tab widget.
    const QObject *pagesObject_;
    const QObject *tabsObject_;
};

#pragma once

#include <QApplication>

// The application object. A failure that escapes an event handler ends
// there and reaches the error box instead of ending the program. Qt's own
// dialogs and menus speak Russian, like the rest of the program.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // SIGTERM (the session ending, `kill`) and SIGINT (Ctrl+C in the
    // terminal that started the program) end it as closing its window
    // does: every event loop is left, boxes included, the window and its
    // register are closed and the exit code is 0. A second such signal ends
    // it at once.
    void quitOnTerminationSignals();
    // Whether such a signal came: the window's event loop is then not
    // entered.
    static bool terminationRequested();
};

#pragma once

#include <QApplication>

// The application object. A failure that escapes an event handler ends
// there and reaches the error box instead of ending the program.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

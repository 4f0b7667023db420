#pragma once

#include "app/Unit1.h"

#include <QApplication>
#include <QTimer>
#include <functional>

// Looks for the program's main window while a start-up runs its own event
// loop (a progress dialog or a first-start dialog may come before it), and
// hands it to `look` once, as soon as it is shown. Keep the object alive
// for as long as the start-up runs.
class WindowOnceShown {
public:
    explicit WindowOnceShown(std::function<void(TForm1 &)> look) : look_(std::move(look))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *form = qobject_cast<TForm1 *>(w); form && form->isVisible()) {
                    timer_.stop();
                    look_(*form);
                    return;
                }
        });
        timer_.start();
    }

private:
    std::function<void(TForm1 &)> look_;
    QTimer timer_;
};

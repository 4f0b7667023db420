#include "Application.h"
#include "Dispatch.h"
#include "MessageBoxes.h"

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    MessageBoxes::setApplicationTitle(MessageBoxes::applicationTitle(QString::fromLocal8Bit(argv[0])));
    setApplicationName(QStringLiteral("pupil-register"));
    setDesktopFileName(QStringLiteral("pupil-register"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pupil-register.svg")));
    Dispatch::setReporter([](const QString &text) { MessageBoxes::error(text, activeWindow()); });
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Dispatch::reportCurrentException();
        return false;
    }
}

#include "app/Application.h"
#include "controls/Dispatch.h"
#include "controls/MessageBoxes.h"
#include "data/LongWork.h"

#include <QFontDatabase>

namespace {

// The window was laid out for Tahoma. Where the system has no Tahoma, Wine's
// metric-compatible one (Debian's fonts-wine) keeps captions inside their
// controls; failing that, the closest sans font serves.
void provideTahoma()
{
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return;
    for (const char *file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"})
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0)
            return;
}

} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    MessageBoxes::setApplicationTitle(MessageBoxes::applicationTitle(QString::fromLocal8Bit(argv[0])));
    setApplicationName(QStringLiteral("pupil-register"));
    setDesktopFileName(QStringLiteral("pupil-register"));
    provideTahoma();
    setWindowIcon(QIcon(QStringLiteral(":/icons/pupil-register.svg")));
    // The window waits on one thread while a long statement runs; the busy
    // cursor says so. It is sent to the display at once, since no event is
    // processed until the statement ends.
    LongWork::setIndicator([](bool shown) {
        if (shown) {
            setOverrideCursor(Qt::WaitCursor);
            sync();
        } else {
            restoreOverrideCursor();
        }
    });
    Dispatch::setReporter(
        [](const QString &text, const QString &details) { MessageBoxes::error(text, activeWindow(), details); });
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

#include "app/Application.h"
#include "controls/Dispatch.h"
#include "controls/MessageBoxes.h"
#include "controls/PlainButtonsStyle.h"
#include "controls/ProgressWindow.h"
#include "data/files/OpenCheck.h"
#include "platform/Process.h"

#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Qt's own texts (the file and print dialogs, a line edit's context menu,
// the buttons Qt labels itself) from Debian's qt6-translations-l10n. The
// program's boxes set their button texts themselves and keep them.
void installQtTranslation(QCoreApplication *app)
{
    auto *qt = new QTranslator(app);
    if (qt->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
}

bool terminationSignalled = false;

// At the moment of the request, where next to nothing may be done.
void onTerminationSignal()
{
    // A backup being made as the window closes is finished before the
    // program ends, unless the program is told to end.
    OpenCheck::abandonAll();
}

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
    setStyle(new PlainButtonsStyle);
    installQtTranslation(this);
    // The icon lives in this static library, which nothing else references
    // by name: without this call the linker leaves the resource out.
    Q_INIT_RESOURCE(icons);
    setWindowIcon(QIcon(QStringLiteral(":/icons/pupil-register.svg")));
    // The window waits on one thread while a long statement runs: the busy
    // cursor says so, then the progress window with its «Отмена».
    ProgressWindow::install();
    Dispatch::setReporter(
        [](const QString &text, const QString &details) { MessageBoxes::error(text, activeWindow(), details); });
    Dispatch::setNotice(
        [](const QString &text) { MessageBoxes::information(MessageBoxes::withFullStop(text), activeWindow()); });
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

void Application::quitOnTerminationSignals()
{
    Platform::watchStopRequests(this, onTerminationSignal, [] {
        terminationSignalled = true;
        // exit() rather than quit(): it also ends a box's loop, and every
        // loop entered later returns at once.
        QCoreApplication::exit(0);
    });
}

bool Application::terminationRequested()
{
    return terminationSignalled;
}

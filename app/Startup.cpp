#include "app/Startup.h"
#include "app/AccessOffer.h"
#include "app/Application.h"
#include "app/Unit1.h"
#include "controls/MessageBoxes.h"
#include "data/schema/BuildingFile.h"
#include "data/schema/RegisterSchema.h"

#include <QApplication>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace {

// The kind of the failure being handled, as its class is named.
QString currentExceptionKind()
{
    const std::type_info *t = abi::__cxa_current_exception_type();
    if (!t)
        return QStringLiteral("Exception");
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : t->name());
}

QString currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

} // namespace

namespace Startup {

int runMainWindow(const WindowFactory &create, Register where)
{
    std::unique_ptr<TForm1> form;
    try {
        if (where == Register::WorkingDirectoryFile) {
            // What a run killed while it built a register left beside it.
            BuildingFile::removeLeftovers(RegisterSchema::kRegisterFile);
            offerAccessConversion();
        }
        form = create();
    } catch (...) {
        MessageBoxes::applicationError(currentExceptionKind(), currentExceptionText());
        return 1;
    }
    // Ended by a signal while a box was up during the start.
    if (Application::terminationRequested())
        return 0;
    form->showAtStoredPlace();
    return QApplication::exec();
}

} // namespace Startup

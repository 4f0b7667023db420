#include "Application.h"
#include "CommandLine.h"
#include "MessageBoxes.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <cstdio>
#include <cxxabi.h>
#include <exception>
#include <memory>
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

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine cmd = CommandLine::parse(arguments);
    if (!cmd.ok) {
        std::fprintf(stderr, "%s\n", cmd.message.toLocal8Bit().constData());
        return cmd.helpAsked ? 0 : 2;
    }
    if (cmd.newRegister) {
        // The command-line work needs no display.
        QCoreApplication core(argc, argv);
        return createRegisterCommand(cmd);
    }

    Application app(argc, argv);

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (...) {
        QString text;
        try {
            throw;
        } catch (const std::exception &e) {
            text = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
        MessageBoxes::applicationError(currentExceptionKind(), text);
        return 1;
    }
    form->showAtStoredPlace();
    return app.exec();
}

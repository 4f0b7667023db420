#include "controls/MessageBoxes.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QScreen>

namespace MessageBoxes {

namespace {

Hook &hook()
{
    static Hook h;
    return h;
}

QString &title()
{
    static QString t;
    return t;
}

// Places a box in the middle of the screen that shows the active window
// once Qt has given it its size, as it is about to be shown.
class ScreenCentre : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *box = static_cast<QWidget *>(watched);
            const QWidget *active = QApplication::activeWindow();
            const QScreen *screen = active ? active->screen() : box->screen();
            if (screen) {
                QRect frame = box->frameGeometry();
                frame.moveCenter(screen->availableGeometry().center());
                box->move(frame.topLeft());
            }
        }
        return false;
    }
};

// What every box of the program has in common: a plain dialog frame with
// only the close box, buttons without pictures, the middle of the screen.
void dress(QMessageBox &box)
{
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
    for (QAbstractButton *b : box.buttons())
        b->setIcon(QIcon());
    box.installEventFilter(new ScreenCentre(&box));
}

QMessageBox::StandardButton run(QMessageBox &box)
{
    // A screen reader names the box by its caption and reads its
    // description at once: the text is it.
    box.setAccessibleDescription(box.text());
    dress(box);
    if (hook())
        return hook()(box);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

QString applicationTitle(const QString &executablePath)
{
    const QString name = QFileInfo(executablePath).baseName();
    if (name.isEmpty())
        return name;
    return name.left(1) + QLocale().toLower(name.mid(1));
}

void setApplicationTitle(const QString &t)
{
    title() = t;
}

QString applicationTitle()
{
    return title();
}

QString withFullStop(const QString &text)
{
    if (!text.isEmpty() && text.at(text.size() - 1).unicode() > u'.')
        return text + u'.';
    return text;
}

void information(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    run(box);
}

void error(const QString &text, QWidget *parent, const QString &details)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), withFullStop(text), QMessageBox::Ok, parent);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    run(box);
}

bool question(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, applicationTitle(), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    return run(box) == QMessageBox::Yes;
}

bool confirmDelete(QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
    return run(box) == QMessageBox::Ok;
}

void applicationError(const QString &kind, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    QStringLiteral("%1: %2").arg(kind, withFullStop(text)), QMessageBox::Ok, nullptr);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    run(box);
}

void setHook(Hook h)
{
    hook() = std::move(h);
}

} // namespace MessageBoxes

#include "controls/MessageBoxes.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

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

// The screen that shows the active window, or the box's own.
QScreen *screenFor(const QWidget &box)
{
    const QWidget *active = QApplication::activeWindow();
    return active && active->screen() ? active->screen() : box.screen();
}

// Lays the information box out as it is drawn: the text wrapped at word
// boundaries to at most half the width of the screen, the one button
// centred below it. QMessageBox sizes itself afresh as it is shown, to
// limits of its own, so this runs after it has.
void layOutInformation(QMessageBox &box, const QScreen &screen)
{
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *buttons = box.findChild<QDialogButtonBox *>();
    if (buttons)
        buttons->setCenterButtons(true);
    if (!label || !box.layout())
        return;
    const int limit = screen.availableGeometry().width() / 2;
    label->setWordWrap(true);
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, limit, 1 << 20),
                                                           Qt::TextWordWrap | Qt::TextExpandTabs, label->text());
    label->setFixedWidth(std::min(limit, needed.width() + 1));
    QLayout *layout = box.layout();
    layout->invalidate();
    const int width = layout->totalMinimumSize().width();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalMinimumSize().height();
    box.setFixedSize(width, height);
}

// A box of the program: once Qt has given it its size, as it is about to be
// shown, it is placed in the middle of the screen that shows the active
// window.
class ProgramBox : public QMessageBox {
public:
    ProgramBox(Icon icon, const QString &caption, const QString &text, StandardButtons buttons, QWidget *parent,
               bool information = false)
        : QMessageBox(icon, caption, text, buttons, parent), information_(information)
    {
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        QScreen *screen = screenFor(*this);
        if (!screen)
            return;
        if (information_)
            layOutInformation(*this, *screen);
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

private:
    bool information_;
};

// What every box of the program has in common: a plain dialog frame with
// only the close box, buttons without pictures.
void dress(QMessageBox &box)
{
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
    for (QAbstractButton *b : box.buttons())
        b->setIcon(QIcon());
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

void information(const QString &text, QWidget *parent, const QString &details)
{
    ProgramBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, parent, true);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    run(box);
}

void error(const QString &text, QWidget *parent, const QString &details)
{
    ProgramBox box(QMessageBox::Critical, applicationTitle(), withFullStop(text), QMessageBox::Ok, parent);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    run(box);
}

bool question(const QString &text, QWidget *parent, const QString &details, bool yesByDefault)
{
    ProgramBox box(QMessageBox::Question, applicationTitle(), text, QMessageBox::Yes | QMessageBox::No, parent);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.setDefaultButton(yesByDefault ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    return run(box) == QMessageBox::Yes;
}

bool confirm(const QString &text, const QString &action, QWidget *parent)
{
    ProgramBox box(QMessageBox::Warning, applicationTitle(), text, QMessageBox::Yes | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(action);
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    return run(box) == QMessageBox::Yes;
}

bool confirmDelete(QWidget *parent)
{
    ProgramBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
    return run(box) == QMessageBox::Ok;
}

void applicationError(const QString &kind, const QString &text)
{
    ProgramBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    QStringLiteral("%1: %2").arg(kind, withFullStop(text)), QMessageBox::Ok, nullptr);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    run(box);
}

void setHook(Hook h)
{
    hook() = std::move(h);
}

} // namespace MessageBoxes

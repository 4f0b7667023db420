#include "controls/MessageBoxes.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>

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

QMessageBox::StandardButton run(QMessageBox &box)
{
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

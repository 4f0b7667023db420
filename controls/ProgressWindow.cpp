#include "controls/ProgressWindow.h"
#include "controls/MessageBoxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace ProgressWindow {

namespace {

// Closing the window or pressing Escape cancels, as «Отмена» does.
class Window : public QDialog {
public:
    Window()
    {
        setObjectName(QStringLiteral("progressWindow"));
        setWindowTitle(MessageBoxes::applicationTitle());
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        setWindowModality(Qt::ApplicationModal);
        label_ = new QLabel(this);
        label_->setObjectName(QStringLiteral("progressText"));
        label_->setMinimumWidth(280);
        auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
        cancel->setObjectName(QStringLiteral("progressCancel"));
        cancel->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, [this] { cancelWork(); });
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cancel);
        buttons->addStretch();
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(label_);
        layout->addLayout(buttons);
    }

    void showStatus(const LongWork::Status &status)
    {
        label_->setText(textFor(status));
        if (isVisible())
            return;
        adjustSize();
        const QWidget *active = QApplication::activeWindow();
        if (const QScreen *screen = active ? active->screen() : this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        show();
        raise();
    }

protected:
    void reject() override { cancelWork(); }
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        cancelWork();
    }

private:
    void cancelWork()
    {
        label_->setText(QStringLiteral("Отмена…"));
        LongWork::requestCancel();
    }

    QLabel *label_;
};

QPointer<Window> &window()
{
    static QPointer<Window> w;
    return w;
}

// Where the keyboard focus was when the window came up: it goes back there.
QPointer<QWidget> &focusBefore()
{
    static QPointer<QWidget> f;
    return f;
}

void ended()
{
    if (Window *w = window()) {
        w->hide();
        w->deleteLater();
        window() = nullptr;
        if (QWidget *f = focusBefore()) {
            f->activateWindow();
            f->setFocus(Qt::OtherFocusReason);
        }
        focusBefore() = nullptr;
    }
}

void progressed(const LongWork::Status &status)
{
    if (!window()) {
        focusBefore() = QApplication::focusWidget();
        window() = new Window;
    }
    window()->showStatus(status);
    // The one thread waits on the statement: the window is served from here,
    // and the others, disabled while it is open, only repaint.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

QString textFor(const LongWork::Status &status)
{
    QString text = (status.doing.isEmpty() ? QStringLiteral("Выполнение") : status.doing) + QStringLiteral("…");
    if (status.rows >= 0)
        text += QStringLiteral("\nПрочитано строк: %1").arg(QLocale(QLocale::Russian).toString(status.rows));
    return text;
}

void install()
{
    // The busy cursor is sent to the display at once, since no event may be
    // processed before the window comes up.
    LongWork::setIndicator([](bool shown) {
        if (shown) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            QApplication::sync();
        } else {
            ended();
            QApplication::restoreOverrideCursor();
        }
    });
    LongWork::setProgress(progressed);
}

QWidget *current()
{
    return window();
}

} // namespace ProgressWindow

#pragma once

#include "controls/FirstStartDialog.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QLayout>
#include <QMessageBox>
#include <algorithm>
#include <deque>
#include <functional>
#include <optional>

// Answers the first start's dialog, its file and folder dialogs and the
// server's address as a user would, and remembers what each showed. The
// dialog is closed by its close box unless told otherwise; a file dialog
// not told is cancelled, and so is the address.
class FirstStartAnswers {
public:
    struct Dialog {
        QString caption;
        QString text;
        QStringList buttons; // those the user sees, in order
        QString defaultButton;
    };

    FirstStartAnswers()
    {
        FirstStartDialog::setHooks({[this](QMessageBox &box) { return choose(box); },
                                    [this](QFileDialog &dialog) { return pick(dialog); },
                                    [this](QInputDialog &dialog) { return type(dialog); }});
    }
    ~FirstStartAnswers() { FirstStartDialog::setHooks({}); }
    FirstStartAnswers(const FirstStartAnswers &) = delete;
    FirstStartAnswers &operator=(const FirstStartAnswers &) = delete;

    // The button the next dialog is answered with, by its text.
    void chooseNext(const QString &button) { choices_.push_back(button); }
    // Runs while the next dialog is open, before it is answered: what the
    // user does meanwhile, such as plugging a disk in.
    void whileNextOpen(std::function<void()> f) { peeks_.push_back(std::move(f)); }
    // The path the next file or folder dialog is answered with.
    void pickNext(const QString &path) { paths_.push_back(path); }
    // What is typed into the next address dialog.
    void typeNext(const QString &address) { addresses_.push_back(address); }

    const QList<Dialog> &dialogs() const { return dialogs_; }
    // The caption and the starting folder of every file or folder dialog.
    const QStringList &fileDialogs() const { return fileDialogs_; }
    QStringList addressLabels() const { return addressLabels_; }

private:
    static bool shownToUser(const QAbstractButton *b)
    {
        return !(b->isHidden() && b->testAttribute(Qt::WA_WState_ExplicitShowHide));
    }

    // The box's buttons in the order the user reads them, top to bottom and
    // left to right, once it is laid out as it would be shown.
    static QList<QAbstractButton *> inPlaces(QMessageBox &box)
    {
        if (box.layout())
            box.layout()->activate();
        for (QWidget *w : box.findChildren<QWidget *>())
            if (w->layout())
                w->layout()->activate();
        QList<QAbstractButton *> buttons = box.buttons();
        std::stable_sort(buttons.begin(), buttons.end(), [](const QAbstractButton *a, const QAbstractButton *b) {
            const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return buttons;
    }

    QAbstractButton *choose(QMessageBox &box)
    {
        Dialog d{box.windowTitle(), box.text(), {}, box.defaultButton() ? box.defaultButton()->text() : QString()};
        for (QAbstractButton *b : inPlaces(box))
            if (shownToUser(b))
                d.buttons << b->text();
        dialogs_ << d;
        if (!peeks_.empty()) {
            auto f = std::move(peeks_.front());
            peeks_.pop_front();
            f();
        }
        if (choices_.empty())
            return nullptr;
        const QString want = choices_.front();
        choices_.pop_front();
        for (QAbstractButton *b : box.buttons())
            if (b->text() == want && shownToUser(b))
                return b;
        return nullptr;
    }

    QString pick(QFileDialog &dialog)
    {
        fileDialogs_ << dialog.windowTitle() + QStringLiteral(" | ") + dialog.directory().absolutePath();
        if (paths_.empty())
            return {};
        const QString path = paths_.front();
        paths_.pop_front();
        return path;
    }

    std::optional<QString> type(QInputDialog &dialog)
    {
        addressLabels_ << dialog.labelText();
        if (addresses_.empty())
            return std::nullopt;
        const QString address = addresses_.front();
        addresses_.pop_front();
        return address;
    }

    QList<Dialog> dialogs_;
    QStringList fileDialogs_;
    QStringList addressLabels_;
    std::deque<QString> choices_;
    std::deque<QString> paths_;
    std::deque<QString> addresses_;
    std::deque<std::function<void()>> peeks_;
};

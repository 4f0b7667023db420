#pragma once

#include "controls/FirstStartDialog.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <deque>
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

    QAbstractButton *choose(QMessageBox &box)
    {
        Dialog d{box.windowTitle(), box.text(), {}, box.defaultButton() ? box.defaultButton()->text() : QString()};
        for (QAbstractButton *b : box.buttons())
            if (shownToUser(b))
                d.buttons << b->text();
        dialogs_ << d;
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
};

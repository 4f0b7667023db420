#pragma once

#include "controls/MessageBoxes.h"

#include <QAbstractButton>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <deque>

// Answers the program's message boxes as a user would and remembers what
// each showed. Unless told otherwise, every box is answered with its
// default button.
class BoxRecorder {
public:
    struct Box {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
        QStringList buttons;
        QString defaultButton;
        QString escapeButton;
        QString details; // behind the box's details button
    };

    BoxRecorder()
    {
        MessageBoxes::setHook([this](QMessageBox &box) { return answer(box); });
    }
    ~BoxRecorder() { MessageBoxes::setHook({}); }
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;

    // The button the next box is answered with (by its text: "OK", "Cancel"),
    // or "Escape" for the Escape key, "Close" for the close box.
    void answerNext(const QString &button) { answers_.push_back(button); }
    // Runs while the next box is open, as though the user looked behind it.
    void whileNextOpen(std::function<void()> f) { peeks_.push_back(std::move(f)); }

    const QList<Box> &boxes() const { return boxes_; }
    QStringList texts() const
    {
        QStringList t;
        for (const Box &b : boxes_)
            t << b.text;
        return t;
    }
    void clear() { boxes_.clear(); }

private:
    static QString textOf(QAbstractButton *b) { return b ? b->text() : QString(); }

    QMessageBox::StandardButton answer(QMessageBox &box)
    {
        Box rec{box.icon(),
                box.windowTitle(),
                box.text(),
                {},
                textOf(box.defaultButton()),
                textOf(box.escapeButton()),
                box.detailedText()};
        // The box's own details button is not one of its answers.
        for (QAbstractButton *b : box.buttons())
            if (box.buttonRole(b) != QMessageBox::ActionRole || box.detailedText().isEmpty())
                rec.buttons << b->text();
        boxes_ << rec;
        if (!peeks_.empty()) {
            auto f = std::move(peeks_.front());
            peeks_.pop_front();
            f();
        }
        QString want;
        if (!answers_.empty()) {
            want = answers_.front();
            answers_.pop_front();
        }
        QAbstractButton *pressed = box.defaultButton();
        if (want == QLatin1String("Escape") || want == QLatin1String("Close")) {
            pressed = box.escapeButton();
        } else if (!want.isEmpty()) {
            for (QAbstractButton *b : box.buttons())
                if (b->text() == want)
                    pressed = b;
        }
        if (!pressed && !box.buttons().isEmpty())
            pressed = box.buttons().first();
        return box.standardButton(pressed);
    }

    QList<Box> boxes_;
    std::deque<QString> answers_;
    std::deque<std::function<void()>> peeks_;
};

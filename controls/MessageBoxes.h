#pragma once

#include <QMessageBox>
#include <functional>

// The boxes through which the program speaks to the user. All of them pass
// through here, so a test can answer them (and read them) without a modal
// loop.
namespace MessageBoxes {

// The application title: the executable's file name without its folder,
// cut at its first full stop, every character after the first in lower
// case by the user's locale.
QString applicationTitle(const QString &executablePath);
void setApplicationTitle(const QString &title);
QString applicationTitle();

// Appends the error box's full stop: only when the text is not empty and
// its last character's code is above that of the full stop.
QString withFullStop(const QString &text);

// An information box: captioned with the application title, no icon, the
// text wrapped at word boundaries to at most half the screen's width, one
// "OK" centred below it that is both the default and the cancel button.
// Every box comes up in the middle of the screen of the active window.
// The engine's own words, when given, behind its "details" button.
void information(const QString &text, QWidget *parent = nullptr, const QString &details = {});
// The error box: the stop icon and one OK button; the engine's own words,
// when given, behind its "details" button.
void error(const QString &text, QWidget *parent = nullptr, const QString &details = {});
// A question: the question icon, "Да" (the default, unless told
// otherwise) and "Нет" (also the Escape key); true for "Да". The engine's
// own words, when given, behind its "details" button.
bool question(const QString &text, QWidget *parent = nullptr, const QString &details = {}, bool yesByDefault = true);
// A question before something hard to undo: the warning icon, a button named
// for the action and «Отмена», which is the default and the Escape key, so
// that only a deliberate press goes on; true for the action.
bool confirm(const QString &text, const QString &action, QWidget *parent = nullptr);
// The grid's confirmation before deleting a row; true for "OK".
bool confirmDelete(QWidget *parent = nullptr);
// The box for a failure that escapes the creation of the main window.
void applicationError(const QString &kind, const QString &text);

// A test answers the next boxes: the hook gets the box as the user would
// see it and returns the button the user presses.
using Hook = std::function<QMessageBox::StandardButton(QMessageBox &box)>;
void setHook(Hook hook);

} // namespace MessageBoxes

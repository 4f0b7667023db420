#pragma once

#include <QString>
#include <functional>

// The one place where a failure raised while a user action is processed
// ends: the action stops at the failing step, the failure's text reaches
// the user through the reporter the application installs, and the program
// goes on.
namespace Dispatch {

// The details are the engine's own words, if any, for whoever helps the user.
using Reporter = std::function<void(const QString &text, const QString &details)>;

void setReporter(Reporter reporter);
// A statement the user cancelled is no failure: its text goes to the notice
// (an information box) instead.
using Notice = std::function<void(const QString &text)>;
void setNotice(Notice notice);

// Runs an action; a failure is reported, never passed on. Returns false
// when the action failed.
bool run(const std::function<void()> &action);

// Reports the exception currently being handled (inside a catch block).
void reportCurrentException();
// Reports a failure's text.
void report(const QString &text, const QString &details = {});

} // namespace Dispatch

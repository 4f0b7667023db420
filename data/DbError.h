#pragma once

#include <QString>
#include <stdexcept>

// A failure of the register database, carrying the text the user sees.
// The text is already cleaned of trailing blanks, line breaks and full
// stops: the error box adds its own full stop.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &text);
    QString text() const { return text_; }

private:
    QString text_;
};

// Removes trailing blanks, line breaks and full stops from an engine's
// description of a failure.
QString cleanFailureText(const QString &text);

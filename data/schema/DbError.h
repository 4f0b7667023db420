#pragma once

#include <QString>
#include <stdexcept>

// A failure of the register database, carrying the text the user sees, in
// Russian. The text is already cleaned of trailing blanks, line breaks and
// full stops: the error box adds its own full stop. The engine's own words,
// when there are any, travel apart as the details, for whoever helps the
// user, so that the text itself stays readable.
class DbError : public std::runtime_error {
public:
    enum class Kind {
        Refused,        // the engine refused the statement or a value
        ConnectionLost, // the server dropped the connection; reading again may work
        NoAnswer,       // the server did not answer in time; the statement was given up
        Cancelled,      // the user cancelled the statement while it ran
        Damaged,        // the register's file is damaged: the check of it says how
    };

    explicit DbError(const QString &text, const QString &details = {}, Kind kind = Kind::Refused);
    QString text() const { return text_; }
    QString details() const { return details_; }
    Kind kind() const { return kind_; }

private:
    QString text_;
    QString details_;
    Kind kind_;
};

// A failure while a change was on its way: where the connection went
// meanwhile, nobody can tell whether the server carried the change out, and
// the text says so; any other failure as it is.
DbError failedWrite(const DbError &e);

// Removes trailing blanks, line breaks and full stops from an engine's
// description of a failure.
QString cleanFailureText(const QString &text);

// What the user is told, in a box or by a command, when the system gave
// the program no more memory (std::bad_alloc): the work asked for was not
// done, and the register is as it was.
QString outOfMemoryText();

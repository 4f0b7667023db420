#pragma once

#include <QString>
#include <vector>

// A value bound to a parameter marker of a statement. Values from outside
// a statement's fixed text always travel this way, never inside the text.
struct Param {
    enum class Kind {
        Null,
        Text,
        Integer,
        // A text the engine must compare as a whole number; a text that is
        // no number (an empty one included) makes the statement fail.
        NumberText,
    };

    Kind kind = Kind::Null;
    QString text;
    qint64 integer = 0;
    QString name; // the field the value belongs to, for error messages

    static Param null() { return {}; }
    static Param fromText(const QString &t, const QString &field = {}) { return {Kind::Text, t, 0, field}; }
    static Param fromInteger(qint64 v) { return {Kind::Integer, {}, v, {}}; }
    static Param numberFromText(const QString &t, const QString &field)
    {
        return {Kind::NumberText, t, 0, field};
    }
};

using Params = std::vector<Param>;

// Refuses a text parameter holding a NUL character, which no engine keeps
// whole (one cuts the text there, the other compares it cut); the message
// names the field where the parameter knows it. Throws DbError.
void refuseNul(const Param &p);

// Converts a NumberText parameter the way the engines compare it: an
// optional sign and decimal digits, nothing else. Throws DbError naming the
// field when the text is no whole number.
qint64 numberTextValue(const Param &p);

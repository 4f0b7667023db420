#pragma once

#include <QString>

// What a statement of the program asks for, where the engines answer it in
// a way of their own: every pupil ordered by one column, or the pupils whose
// column equals a text. Anything else the engine runs as it stands.
struct StatementShape {
    enum class Kind { Other, SortedBy, SearchedBy };
    Kind kind = Kind::Other;
    QString column; // a column of table BD

    static StatementShape of(const QString &sql);
};

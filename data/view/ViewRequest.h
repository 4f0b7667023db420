#pragma once

#include "data/schema/Param.h"

#include <QString>

// What the page that sets a view's statement wants from it, as a value:
// every pupil, every pupil ordered by a column, or the pupils whose column
// equals a text. The page's statement text is made from it, and the engine
// acts on the request itself, never on a reading of that text, so the text
// can change without the Russian order or the case-blind search being lost.
// A statement set as text alone runs as it is written.
struct ViewRequest {
    enum class Kind {
        Statement, // the statement text as written
        AllPupils, // every pupil, in the table's order
        OrderedBy, // every pupil, ascending by `column` in Russian order
        Matching,  // the pupils whose `column` equals `text`, letter case aside
    };

    Kind kind = Kind::Statement;
    QString column;
    QString text;

    static ViewRequest statement() { return {}; }
    static ViewRequest allPupils() { return {Kind::AllPupils, {}, {}}; }
    static ViewRequest orderedBy(const QString &column) { return {Kind::OrderedBy, column, {}}; }
    static ViewRequest matching(const QString &column, const QString &text) { return {Kind::Matching, column, text}; }

    bool operator==(const ViewRequest &) const = default;

    // The statement the view holds for the request, as the pages write it
    // ("select * from BD ORDER BY Фамилия"), and the values of its markers.
    QString statementText() const;
    Params values() const;
};

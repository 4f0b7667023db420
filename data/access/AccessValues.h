#pragma once

#include "data/access/AccessFile.h"
#include "data/schema/RegisterSchema.h"

#include <QString>

// What one value of an Access register becomes in a column of this one.
// A value the column cannot hold as it is, is changed or left empty, and the
// note says what was done, so that nothing is altered without a word.
struct CarriedValue {
    bool isNull = true;
    QString text;
    QString note; // empty when the value is carried as it was
};

namespace AccessValues {

CarriedValue forColumn(const AccessCell &cell, const RegisterSchema::Column &column);

// A date as an office may have typed it (day first, with dots, slashes or
// hyphens, or ГГГГ-ММ-ДД, perhaps followed by a time of day), written
// ДД.ММ.ГГГГ; a null string when the text is no real date.
QString dateFromText(const QString &text);

// A Date/Time value written ДД.ММ.ГГГГ, and its time of day ЧЧ:ММ:СС, which is
// empty at midnight; a null date when the value is no date of years 1–9999.
struct DayAndTime {
    QString date;
    QString time;
};
DayAndTime fromDays(double days);

} // namespace AccessValues

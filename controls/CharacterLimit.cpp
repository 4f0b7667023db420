/*
 * Judges the whole text as it would stand: Acceptable within the limit, otherwise Invalid, at
 * which QLineEdit undoes the edit.
 */
#include "controls/CharacterLimit.h"
#include "data/schema/RegisterSchema.h"

CharacterLimit::CharacterLimit(QObject *parent) : QValidator(parent) {}

bool CharacterLimit::fits(const QString &text) const
{
    return limit_ <= 0 || RegisterSchema::characterCount(text) <= limit_;
}

QValidator::State CharacterLimit::validate(QString &input, int &) const
{
    return fits(input) ? Acceptable : Invalid;
}

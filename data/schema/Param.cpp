/*
 * Validates parameter values and throws DbError, naming the field where the parameter has a name.
 */
#include "data/schema/Param.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

void refuseNul(const Param &p)
{
    if (p.kind != Param::Kind::Text || !p.text.contains(QChar(0)))
        return;
    throw DbError(p.name.isEmpty() ? RegisterSchema::nulMessage() : RegisterSchema::nulMessage(p.name));
}

qint64 numberTextValue(const Param &p)
{
    const QString field = p.name.isEmpty() ? QStringLiteral("параметр") : p.name;
    // Caught before the conversion, which would also fail but report an invalid number instead of
    // a missing selection.
    if (p.text.isEmpty())
        throw DbError(QStringLiteral("Выберите ученика в таблице: номер записи (поле «%1») не задан, "
                                     "в таблице нет ни одной строки или она закрыта")
                          .arg(field));
    bool ok = false;
    // "-12" gives -12; "1.5" and a value beyond 64 bits leave ok false and are refused below.
    const qint64 v = p.text.toLongLong(&ok, 10);
    // toLongLong accepts surrounding blanks; the engine compares the text as
    // typed, so a blank makes it no number.
    if (!ok || p.text.trimmed().size() != p.text.size())
        throw DbError(QStringLiteral("Значение «%1» поля «%2» не является целым числом").arg(p.text, field));
    return v;
}

/*
 * Builds the failure texts the user sees; trailing stops and blanks are stripped so that another
 * sentence, or the display's own full stop, can follow.
 */
#include "data/schema/DbError.h"

QString cleanFailureText(const QString &text)
{
    // Walks back from the end, so inner stops survive; a text of nothing but these characters
    // becomes empty.
    qsizetype end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c == u'.' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
            --end;
        else
            break;
    }
    return text.left(end);
}

DbError::DbError(const QString &text, const QString &details, Kind kind)
    : std::runtime_error(cleanFailureText(text).toStdString()), text_(cleanFailureText(text)),
      details_(details.trimmed()), kind_(kind)
{
}

DbError failedWrite(const DbError &e)
{
    if (e.kind() != DbError::Kind::ConnectionLost)
        return e;
    // The text lost its final stop on construction, so the ". " joined here never doubles it.
    return DbError(e.text() + QStringLiteral(". Изменение не повторено: сохранилось ли оно, видно по таблице, "
                                             "когда связь восстановится"),
                   e.details(), e.kind());
}

QString outOfMemoryText()
{
    return QStringLiteral("Не хватило памяти: система не дала программе столько, сколько нужно для этой работы, "
                          "и она не выполнена");
}

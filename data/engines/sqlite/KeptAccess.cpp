/*
 * Builds numbered names beside a register and searches for files already carrying them. Both
 * searches split the path through one helper, so the names one offers are names the other can
 * recognise. Nothing is created, renamed or remembered here: each call looks at the folder afresh.
 */
#include "data/engines/sqlite/KeptAccess.h"
#include "data/schema/FileKind.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace KeptAccess {

namespace {

struct Names {
    QString prefix; // the register path's folder part, as it was given
    QString base;   // "База"
    QString suffix; // ".mdb", or nothing

    explicit Names(const QString &registerPath)
    {
        const QFileInfo info(registerPath);
        const QString file = info.fileName();
        prefix = registerPath.left(registerPath.size() - file.size());
        // The last dot splits the name, "a.b.mdb" into "a.b" and ".mdb"; a sole leading dot, as in
        // ".mdb", stays in the base.
        const qsizetype dot = file.lastIndexOf(u'.');
        base = dot > 0 ? file.left(dot) : file;
        suffix = dot > 0 ? file.mid(dot) : QString();
    }

    QString nth(int n) const
    {
        return n == 1 ? QStringLiteral("%1%2 (Access)%3").arg(prefix, base, suffix)
                      : QStringLiteral("%1%2 (Access %3)%4").arg(prefix, base).arg(n).arg(suffix);
    }
};

bool taken(const QString &name)
{
    // exists() follows links, so a link whose target is gone needs the second test.
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

} // namespace

// The name is not reserved: another program may take it before the caller uses it.
QString freeName(const QString &registerPath)
{
    const Names names(registerPath);
    int n = 1;
    while (taken(names.nth(n)))
        ++n;
    return names.nth(n);
}

QString leftBeside(const QString &registerPath)
{
    const Names names(registerPath);
    // Matches just what nth() makes: "(Access)" or a number from 2 without leading zeros, never
    // "(Access 1)".
    const QRegularExpression kept(QStringLiteral("^%1 \\(Access( ([2-9]|[1-9][0-9]+))?\\)%2$")
                                      .arg(QRegularExpression::escape(names.base), QRegularExpression::escape(names.suffix)));
    const QDir folder = QFileInfo(registerPath).dir();
    QString found;
    QDateTime renamed;
    int foundNumber = 0;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = kept.match(name);
        if (!m.hasMatch())
            continue;
        const QString path = names.prefix + name;
        if (!FileKind::looksLikeAccess(path))
            continue;
        // A rename changes the file's status time, not its contents' time;
        // of two renamed at once, the later name was chosen later.
        const QDateTime changed = QFileInfo(path).metadataChangeTime();
        const int number = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
        // Numbers are compared as integers, so on equal times 10 beats 9.
        if (found.isEmpty() || changed > renamed || (changed == renamed && number > foundNumber)) {
            found = path;
            renamed = changed;
            foundNumber = number;
        }
    }
    return found;
}

} // namespace KeptAccess

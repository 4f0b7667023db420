/*
 * Runs a command line through bash and waits for it, and quotes words for it.
 */
#include "bench/Pipeline.h"
#include "data/schema/DbError.h"

#include <QProcess>

void runPipeline(const QString &command)
{
    QProcess p;
    // With pipefail a failure in an earlier program counts too, not just the last one's.
    p.start(QStringLiteral("bash"), {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"), command});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw DbError(QStringLiteral("%1: %2").arg(command, QString::fromUtf8(p.readAllStandardError()).trimmed()));
}

QString shellQuoted(const QString &word)
{
    QString w = word;
    // A quote closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    return u'\'' + w.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

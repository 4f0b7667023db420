#include "app/AccessOffer.h"
#include "controls/MessageBoxes.h"
#include "data/access/AccessImport.h"
#include "data/schema/DbError.h"
#include "data/schema/FileKind.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/KeptAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>

namespace {


bool taken(const QString &name)
{
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

// The progress of a conversion, shown only when it takes a while, with a
// button that stops it.
class ConversionProgress {
public:
    ConversionProgress()
        : dialog_(QStringLiteral("Перенос учеников из Access…"), QStringLiteral("Отмена"), 0, 0)
    {
        dialog_.setWindowTitle(MessageBoxes::applicationTitle());
        dialog_.setWindowModality(Qt::ApplicationModal);
        dialog_.setMinimumDuration(500);
        dialog_.setAutoReset(false);
    }

    AccessImport::Progress callback()
    {
        return [this](qint64 done, qint64 total) {
            if (dialog_.maximum() != int(total))
                dialog_.setMaximum(int(total));
            dialog_.setValue(int(done));
            return !dialog_.wasCanceled();
        };
    }

private:
    QProgressDialog dialog_;
};

QString summaryText(const ImportSummary &summary, const QString &kept)
{
    return QStringLiteral("Ученики перенесены в новый реестр «%1»; файл Access сохранён под именем «%2».\n\n%3")
        .arg(RegisterSchema::kRegisterFile, kept, summary.lines().join(u'\n'));
}

// Reports a conversion that did not happen; a renamed Access file gets its
// name back first. The Access file is `access` when it was never renamed.
void reportFailure(const QString &reason, const QString &renamedTo,
                   const QString &access = RegisterSchema::kRegisterFile, const QString &details = {})
{
    if (renamedTo.isEmpty() || QFile::rename(renamedTo, RegisterSchema::kRegisterFile))
        MessageBoxes::error(
            QStringLiteral("Ученики не перенесены. %1. Файл Access «%2» оставлен как был").arg(reason, access), nullptr,
            details);
    else
        MessageBoxes::error(
            QStringLiteral("Ученики не перенесены. %1. Файл Access остался под именем «%2»").arg(reason, renamedTo),
            nullptr, details);
}

ImportSummary convertWithProgress(AccessImport &import)
{
    ConversionProgress progress;
    return import.intoNewRegister(RegisterSchema::kRegisterFile, progress.callback());
}

// Opens the Access file before renaming it, so that a file that cannot be
// read is never renamed, and reads it on under its new name.
void convert(const QString &kept)
{
    QString renamed;
    ImportSummary summary;
    try {
        AccessImport import(RegisterSchema::kRegisterFile);
        if (!QFile::rename(RegisterSchema::kRegisterFile, kept))
            throw DbError(QStringLiteral("не удалось переименовать файл «%1» в «%2»")
                              .arg(RegisterSchema::kRegisterFile, kept));
        renamed = kept;
        summary = convertWithProgress(import);
    } catch (const DbError &e) {
        reportFailure(e.text(), renamed, RegisterSchema::kRegisterFile, e.details());
        return;
    } catch (const std::exception &e) {
        reportFailure(QString::fromUtf8(e.what()), renamed);
        return;
    }
    if (summary.anythingSpecial())
        MessageBoxes::information(summaryText(summary, kept));
}

// Carries the pupils of an Access file kept beside the register over into
// a new "База.mdb"; the Access file stays under its name either way.
void convertKept(const QString &kept)
{
    ImportSummary summary;
    try {
        AccessImport import(kept);
        summary = convertWithProgress(import);
    } catch (const DbError &e) {
        reportFailure(e.text(), {}, kept, e.details());
        return;
    } catch (const std::exception &e) {
        reportFailure(QString::fromUtf8(e.what()), {}, kept);
        return;
    }
    if (summary.anythingSpecial())
        MessageBoxes::information(summaryText(summary, kept));
}

// "База.mdb" missing with an Access file kept beside it: a conversion
// stopped midway, which can be made again.
void offerAgain(const QString &kept)
{
    if (MessageBoxes::question(
            QStringLiteral("Реестра «%1» в папке нет, а рядом лежит база данных Microsoft Access «%2»: перенос "
                           "учеников из неё, видимо, не был завершён.\n\n"
                           "Перенести учеников из «%2» в новый реестр «%1»? Файл Access останется под своим именем.")
                .arg(RegisterSchema::kRegisterFile, kept)))
        convertKept(kept);
}

} // namespace

namespace Startup {

bool importAccessFile(const QString &file)
{
    const QString shown = QDir::toNativeSeparators(file);
    ImportSummary summary;
    try {
        AccessImport import(file);
        summary = convertWithProgress(import);
    } catch (const DbError &e) {
        MessageBoxes::error(QStringLiteral("Ученики не перенесены из «%1». %2").arg(shown, e.text()), nullptr,
                            e.details());
        return false;
    } catch (const std::exception &e) {
        MessageBoxes::error(QStringLiteral("Ученики не перенесены из «%1». %2").arg(shown, QString::fromUtf8(e.what())));
        return false;
    }
    if (summary.anythingSpecial())
        MessageBoxes::information(QStringLiteral("Ученики перенесены из «%1» в новый реестр «%2».\n\n%3")
                                      .arg(shown, RegisterSchema::kRegisterFile, summary.lines().join(u'\n')));
    return true;
}

QString keptAccessName()
{
    return KeptAccess::freeName(RegisterSchema::kRegisterFile);
}

void offerAccessConversion()
{
    if (!taken(RegisterSchema::kRegisterFile)) {
        const QString kept = KeptAccess::leftBeside(RegisterSchema::kRegisterFile);
        if (!kept.isEmpty())
            offerAgain(kept);
        return;
    }
    if (!QFileInfo(RegisterSchema::kRegisterFile).isFile() || !FileKind::looksLikeAccess(RegisterSchema::kRegisterFile))
        return;
    const QString kept = keptAccessName();
    if (!MessageBoxes::question(
            QStringLiteral("Файл «%1» — база данных Microsoft Access, а не реестр этой программы.\n\n"
                           "Перенести учеников в новый реестр «%1»? Файл Access останется рядом под именем «%2».")
                .arg(RegisterSchema::kRegisterFile, kept)))
        return;
    convert(kept);
}

} // namespace Startup

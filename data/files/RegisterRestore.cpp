#include "data/files/RegisterRestore.h"
#include "data/files/Backups.h"
#include "data/files/FileObjects.h"
#include "data/files/LeftoverJournal.h"
#include "data/files/OnlineCopy.h"
#include "data/engines/Engine.h"
#include "data/engines/Transaction.h"
#include "data/schema/BuildingFile.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/schema/DbError.h"
#include "data/files/RegisterCheck.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

namespace RegisterRestore {

namespace {

// Pupils listed in a message before the rest are counted only.
constexpr int kRefusedListed = 20;

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The greatest № the register has given, as far as it can be read: what
// its numbering says, and the greatest № in it.
qint64 numberingOf(const SqliteFile &file)
{
    return std::max(file.number(QStringLiteral("select seq from sqlite_sequence where name = 'BD'")).value_or(0),
                    file.number(QStringLiteral("select max(rowid) from BD")).value_or(0));
}

QString megabytes(qint64 bytes)
{
    return QLocale(QLocale::Russian, QLocale::Russia).toString(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// A restore writes the new contents beside the register, the register's
// journal while they are written into it, and the register as it was into
// its backups' folder: all of it must fit before anything is written.
void needSpace(const QString &registerPath, const QString &backupPath, bool keepsCopy)
{
    const qint64 current = QFileInfo(registerPath).size();
    const qint64 restored = QFileInfo(backupPath).size();
    const qint64 need = restored + current + (keepsCopy ? current : 0) + std::max<qint64>(0, restored - current) +
                        (qint64(1) << 20);
    std::error_code error;
    const std::filesystem::space_info space =
        std::filesystem::space(Platform::nativePath(QFileInfo(registerPath).path()), error);
    if (error || qint64(space.available) >= need)
        return;
    throw DbError(QStringLiteral("Недостаточно места на диске: чтобы вернуть резервную копию, нужно %1 МБ, а свободно "
                                 "%2 МБ. Реестр «%3» не изменён")
                      .arg(megabytes(need), megabytes(qint64(space.available)), nameOf(registerPath)));
}

// The backup's pupils that the rules take, with their №, into a new
// register's table BD.
void copyPupils(const QString &backupPath, const QString &into, const std::vector<qint64> &refused,
                const QString &shownName)
{
    const SqliteFile from(backupPath, SqliteFile::Mode::ReadOnly, nameOf(backupPath));
    // The backup passed the check of a register's layout: every column is
    // there under its name.
    QStringList names;
    for (const RegisterSchema::Column &c : RegisterSchema::columns())
        names << RegisterSchema::quoteIdentifier(c.name);
    const QByteArray sql = QStringLiteral("select %1 from BD order by rowid").arg(names.join(QStringLiteral(", "))).toUtf8();
    sqlite3_stmt *s = nullptr;
    if (const int rc = sqlite3_prepare_v2(from.handle(), sql.constData(), int(sql.size()), &s, nullptr); rc != SQLITE_OK)
        from.fail(rc);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalized(s, sqlite3_finalize);
    SqliteEngine out(into);
    out.setDisplayName(shownName);
    out.connect();
    Transaction transaction(out);
    const std::unique_ptr<RowWriterInBulk> writer = out.writeInBulk(true);
    const auto columns = RegisterSchema::columns();
    Params values(columns.size());
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const qint64 n = sqlite3_column_int64(s, 0);
        if (std::binary_search(refused.begin(), refused.end(), n))
            continue;
        values[0] = Param::fromInteger(n);
        for (int c = 1; c < int(columns.size()); ++c)
            values[std::size_t(c)] =
                sqlite3_column_type(s, c) == SQLITE_NULL
                    ? Param::null()
                    : Param::fromText(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)),
                                                        sqlite3_column_bytes(s, c)),
                                      columns[std::size_t(c)].name);
        writer->add(values);
    }
    if (rc != SQLITE_DONE)
        from.fail(rc);
    writer->finish();
    transaction.commit();
}

// The next № of the built register comes after `numbering`.
void continueAfter(const QString &path, qint64 numbering, const QString &shownName)
{
    const SqliteFile file(path, SqliteFile::Mode::ReadWrite, shownName);
    sqlite3_stmt *s = nullptr;
    const char *update = "update sqlite_sequence set seq = max(seq, ?1) where name = 'BD'";
    int rc = sqlite3_prepare_v2(file.handle(), update, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(s, 1, numbering);
        rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_DONE && sqlite3_changes(file.handle()) == 0 && numbering > 0) {
        rc = sqlite3_prepare_v2(file.handle(), "insert into sqlite_sequence (name, seq) values ('BD', ?1)", -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_int64(s, 1, numbering);
            rc = sqlite3_step(s);
        }
        sqlite3_finalize(s);
    }
    if (rc != SQLITE_DONE)
        file.fail(rc);
}

} // namespace

RegisterCheck::Report checkedBackup(const QString &backupPath, const OnlineCopy::GoOn &goOn)
{
    LeftoverJournal::rollBack(backupPath);
    RegisterCheck::Report report = RegisterCheck::file(backupPath, RegisterCheck::Of::Backup, goOn);
    // Damage in the search indexes alone is no loss: they are made anew.
    if (!report.whole() && !report.indexesOnly)
        throw DbError(QStringLiteral("%1; ничего не изменено").arg(report.problem), report.details);
    return report;
}

qint64 intactPupils(const QString &backupPath)
{
    return checkedBackup(backupPath).pupils;
}

QString refusedSaid(const RegisterCheck::Report &backup)
{
    if (backup.refused.isEmpty())
        return {};
    QStringList listed = backup.refused.mid(0, kRefusedListed);
    if (backup.refused.size() > kRefusedListed)
        listed << QStringLiteral("и ещё %1").arg(backup.refused.size() - kRefusedListed);
    return QStringLiteral("Правила реестра не принимают учеников копии (%1):\n%2")
        .arg(backup.refused.size())
        .arg(listed.join(u'\n'));
}

namespace {

// The register as it is, kept before it is written over: its copy made
// beside the backup's check (ready), named only once the restore goes on
// (keep).
class Keeping {
public:
    Keeping(QString registerPath, QDateTime now) : registerPath_(std::move(registerPath)), now_(std::move(now)) {}

    void ready()
    {
        {
            const SqliteFile current(registerPath_, SqliteFile::Mode::ReadOnly, nameOf(registerPath_));
            numbering_ = numberingOf(current);
        }
        const std::vector<Backups::Entry> held = Backups::list(registerPath_, now_);
        if (!held.empty() && !Backups::changedSince(registerPath_, held.front())) {
            newest_ = held.front().path;
            return;
        }
        try {
            copy_ = std::make_unique<Backups::Copy>(registerPath_, now_);
        } catch (const DbError &) {
            // A register that cannot be copied at all may be one SQLite
            // cannot read: keep() tells.
            failure_ = std::current_exception();
        }
    }

    struct Kept {
        QString path;
        qint64 pupils = -1; // -1 for a damaged register
        qint64 numbering = 0;
        bool damaged = false;
    };

    Kept keep()
    {
        Kept kept;
        kept.numbering = numbering_;
        if (copy_ && copy_->check().whole()) {
            kept.pupils = copy_->check().pupils;
            kept.path = copy_->place().path;
            return kept;
        }
        if (copy_) {
            // The copy's check is the register's as of that moment.
            kept.damaged = true;
            kept.path = copy_->place().path; // the damaged register's copy, when only its indexes are
        } else {
            const SqliteFile current(registerPath_, SqliteFile::Mode::ReadOnly, nameOf(registerPath_));
            kept.damaged = !current.quickCheck(SqliteFile::Depth::StructureOnly).isEmpty();
            if (!kept.damaged && failure_)
                std::rethrow_exception(failure_);
            if (!kept.damaged) {
                kept.pupils = current.pupils();
                kept.path = newest_;
            }
        }
        if (kept.damaged && kept.path.isEmpty())
            kept.path = Backups::keepDamaged(registerPath_, now_);
        return kept;
    }

private:
    QString registerPath_;
    QDateTime now_;
    qint64 numbering_ = 0;
    QString newest_;
    std::unique_ptr<Backups::Copy> copy_;
    std::exception_ptr failure_;
};

// Work on a thread of its own, its failure handed to whoever waits for it.
class Beside {
public:
    explicit Beside(std::function<void()> work)
        : thread_([this, work = std::move(work)] {
              try {
                  work();
              } catch (...) {
                  failure_ = std::current_exception();
              }
          })
    {
    }
    ~Beside()
    {
        if (thread_.joinable())
            thread_.join();
    }
    Beside(const Beside &) = delete;
    Beside &operator=(const Beside &) = delete;

    void wait()
    {
        thread_.join();
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    std::exception_ptr failure_;
    std::thread thread_;
};

bool copiedAsItLies(const RegisterCheck::Report &backup)
{
    return backup.exact && backup.refused.isEmpty() && backup.damagedIndexes.isEmpty();
}

// The register made in `building` written into the register under its own
// lock, so that a program with it open sees the pupils and never a swapped
// file. A register too damaged to be locked is replaced instead: no program
// can be reading a file whose first page it cannot read.
void writeInto(const QString &registerPath, BuildingFile &building, bool damaged)
{
    const QString registerName = nameOf(registerPath);
    bool unlockable = false;
    {
        const SqliteFile from(building.path(), SqliteFile::Mode::ReadOnly, registerName);
        const SqliteFile to(registerPath, SqliteFile::Mode::ReadWrite, registerName);
        try {
            OnlineCopy::run(from, to, {}, true);
        } catch (const DbError &) {
            const int code = sqlite3_errcode(to.handle());
            if (!damaged || (code != SQLITE_CORRUPT && code != SQLITE_NOTADB)) {
                // A write cut short leaves its journal: rolled back now, the
                // register is as it was.
                try {
                    LeftoverJournal::rollBack(registerPath);
                } catch (const DbError &) {
                }
                throw;
            }
            unlockable = true;
        }
    }
    if (unlockable)
        building.replace(registerPath);
}

} // namespace

Outcome intoFile(const QString &registerPath, const QString &backupPath, const QDateTime &now, const Options &options,
                 const RegisterCheck::Report *checked)
{
    const QString registerName = nameOf(registerPath);
    if (QFileInfo(registerPath).canonicalFilePath() == QFileInfo(backupPath).canonicalFilePath())
        throw DbError(QStringLiteral("Резервная копия и реестр — один и тот же файл «%1»").arg(registerName));
    LeftoverJournal::rollBack(registerPath);
    LeftoverJournal::rollBack(backupPath);
    {
        const std::vector<Backups::Entry> held = Backups::list(registerPath, now);
        needSpace(registerPath, backupPath, held.empty() || Backups::changedSince(registerPath, held.front()));
    }
    // The backup's check, the register kept as it is, and the backup's
    // pages copied beside the register (when its check lets them come as
    // they lie) do not wait for each other.
    const bool exact = [&] {
        // Whatever keeps it from being read, the backup's check says.
        try {
            const SqliteFile file(backupPath, SqliteFile::Mode::ReadOnly, nameOf(backupPath));
            return FileObjects::read(file).exact;
        } catch (const DbError &) {
            return false;
        }
    }();
    Keeping keeping(registerPath, now);
    Beside readying([&] { keeping.ready(); });
    BuildingFile building(registerPath);
    std::optional<Beside> copying;
    if (exact)
        copying.emplace([&] {
            const SqliteFile from(backupPath, SqliteFile::Mode::ReadOnly, nameOf(backupPath));
            OnlineCopy::intoNewFile(from, building, registerName);
        });
    RegisterCheck::Report backup;
    try {
        backup = checked ? *checked : checkedBackup(backupPath);
        if (options.decide)
            options.decide(backup);
        if (!backup.refused.isEmpty() && !options.skipRefused)
            throw DbError(QStringLiteral("%1\n\nРеестр «%2» не изменён").arg(refusedSaid(backup), registerName));
    } catch (...) {
        // Nothing of the restore is left: the copies made beside it go unnamed.
        copying.reset();
        try {
            readying.wait();
        } catch (const DbError &) {
        }
        throw;
    }
    readying.wait();
    if (copying)
        copying->wait();
    const Keeping::Kept kept = keeping.keep();

    Outcome out;
    out.refused = backup.refused;
    out.before = kept.pupils;
    out.keptCopy = kept.path;
    out.backup = backup;
    if (!exact || !copiedAsItLies(backup)) {
        building.truncate(registerName);
        SqliteEngine::createTableIn(building.path(), registerName);
        copyPupils(backupPath, building.path(), backup.refusedNumbers, registerName);
    }
    continueAfter(building.path(), std::max({kept.numbering, backup.sequence, backup.highestNumber}), registerName);
    writeInto(registerPath, building, kept.damaged);
    out.after = SqliteFile(registerPath, SqliteFile::Mode::ReadOnly, registerName).pupils();
    Backups::prune(registerPath, now);
    return out;
}

} // namespace RegisterRestore

// A backup of a register file beside SQLite's own tool doing the same:
// `sqlite3 База.mdb ".backup copy.mdb"`. Ours is the copy the window makes
// at open and --backup writes: SQLite's online backup into a hidden file,
// PRAGMA quick_check of the copy, then its name.

#include "bench/BenchRegisters.h"
#include "bench/Pipeline.h"
#include "bench/Scenarios.h"
#include "data/files/Backups.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Each run writes a new file, the last run's removed with the clock stopped.
void intoNewCopy(benchmark::State &state, Subject &subject, const std::function<void(const QString &, const QString &)> &copy)
{
    const QString reg = subject.location();
    QTemporaryDir dir(BenchRegisters::dataFolder() + QStringLiteral("/backup-XXXXXX"));
    const QString target = dir.filePath(QStringLiteral("copy.mdb"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        copy(reg, target);
    }
}

} // namespace

void registerBackupScenarios(const std::shared_ptr<Subject> &s)
{
    if (!s->onSqlite())
        return;
    pair(
        s, QStringLiteral("back up the register"),
        [](benchmark::State &state, Subject &subject) {
            intoNewCopy(state, subject, [](const QString &reg, const QString &target) {
                Backups::copyTo(reg, target, QStringLiteral("taken"));
            });
        },
        [](benchmark::State &state, Subject &subject) {
            intoNewCopy(state, subject, [](const QString &reg, const QString &target) {
                runPipeline(QStringLiteral("sqlite3 %1 %2")
                                .arg(shellQuoted(reg), shellQuoted(QStringLiteral(".backup ") + shellQuoted(target))));
            });
        },
        Summary::Goal::ratio(1.5, kLargeRegister));
}

// A register file's keeping beside SQLite's own tool doing the same:
// - a backup, `sqlite3 База.mdb ".backup copy.mdb"`: ours is
//   `pupil-register --backup copy.mdb`, started afresh (the file's pages
//   into a hidden file, the copy checked through and through, then its
//   name), the copy the window makes at open too;
// - the check, `sqlite3 База.mdb "pragma integrity_check"`: ours is
//   `pupil-register --check`, started afresh;
// - a restore, `sqlite3 База.mdb ".restore copy.mdb"`: ours is
//   `pupil-register --restore copy.mdb --yes`, started afresh, which checks
//   the copy, keeps the register as it was among its backups first, and
//   writes the copy's pupils in.

#include "bench/BenchRegisters.h"
#include "bench/Pipeline.h"
#include "bench/Scenarios.h"

#include <QDir>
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

const QString kProgram = QStringLiteral(PUPIL_REGISTER_EXE);

// A folder of its own for each side, the register in it as «База.mdb».
void inFolderWithRegister(benchmark::State &state, Subject &subject, bool copied,
                          const std::function<void(const QString &folder)> &run)
{
    QTemporaryDir dir(BenchRegisters::dataFolder() + QStringLiteral("/keeping-XXXXXX"));
    const QString reg = dir.filePath(QStringLiteral("База.mdb"));
    if (!copied)
        QFile::link(subject.location(), reg);
    for (auto _ : state) {
        if (copied) {
            state.PauseTiming();
            QDir(dir.filePath(QStringLiteral("Резервные копии"))).removeRecursively();
            QFile::remove(reg);
            QFile::copy(subject.location(), reg);
            state.ResumeTiming();
        }
        run(dir.path());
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
            QTemporaryDir dir(BenchRegisters::dataFolder() + QStringLiteral("/backup-XXXXXX"));
            QFile::link(subject.location(), dir.filePath(QStringLiteral("База.mdb")));
            for (auto _ : state) {
                state.PauseTiming();
                QFile::remove(dir.filePath(QStringLiteral("copy.mdb")));
                state.ResumeTiming();
                runPipeline(QStringLiteral("cd %1 && %2 --backup copy.mdb >/dev/null")
                                .arg(shellQuoted(dir.path()), shellQuoted(kProgram)));
            }
        },
        [](benchmark::State &state, Subject &subject) {
            intoNewCopy(state, subject, [](const QString &reg, const QString &target) {
                runPipeline(QStringLiteral("sqlite3 %1 %2")
                                .arg(shellQuoted(reg), shellQuoted(QStringLiteral(".backup ") + shellQuoted(target))));
            });
        },
        Summary::Goal::ratio(1.5, kLargeRegister));
    pair(
        s, QStringLiteral("check the register (--check)"),
        [](benchmark::State &state, Subject &subject) {
            inFolderWithRegister(state, subject, false, [](const QString &folder) {
                runPipeline(QStringLiteral("cd %1 && %2 --check >/dev/null").arg(shellQuoted(folder), shellQuoted(kProgram)));
            });
        },
        [](benchmark::State &state, Subject &subject) {
            inFolderWithRegister(state, subject, false, [](const QString &folder) {
                runPipeline(QStringLiteral("sqlite3 %1 'pragma integrity_check' >/dev/null")
                                .arg(shellQuoted(folder + QStringLiteral("/База.mdb"))));
            });
        },
        Summary::Goal::ratio(1.5, kLargeRegister));
    pair(
        s, QStringLiteral("restore a backup (--restore)"),
        [](benchmark::State &state, Subject &subject) {
            inFolderWithRegister(state, subject, true, [&subject](const QString &folder) {
                runPipeline(QStringLiteral("cd %1 && %2 --restore %3 --yes >/dev/null")
                                .arg(shellQuoted(folder), shellQuoted(kProgram), shellQuoted(subject.location())));
            });
        },
        [](benchmark::State &state, Subject &subject) {
            inFolderWithRegister(state, subject, true, [&subject](const QString &folder) {
                runPipeline(QStringLiteral("sqlite3 %1 %2")
                                .arg(shellQuoted(folder + QStringLiteral("/База.mdb")),
                                     shellQuoted(QStringLiteral(".restore ") + shellQuoted(subject.location()))));
            });
        },
        Summary::Goal::ratio(2.0, kLargeRegister));
}

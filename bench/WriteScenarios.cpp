// Writing the register: an add, a delete and a grid edit with the view
// opened again; many pupils at once (made up, or brought over from Access).

#include "bench/BenchRegisters.h"
#include "bench/Pipeline.h"
#include "bench/Scenarios.h"
#include "data/access/AccessImport.h"
#include "data/schema/DbError.h"
#include "data/engines/postgres/PgEngine.h"
#include "data/files/PupilGenerator.h"
#include "data/schema/RegisterSchema.h"
#include "data/view/Sequences.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/Transaction.h"
#include "support/JetCopies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace {

using Goal = Summary::Goal;

const QString kDefaultView = QStringLiteral("select * from BD");
const QString kInsert = RegisterSchema::insertStatement();
const QString kDelete = QStringLiteral("delete from BD where № = ?");
const QString kUpdate = QStringLiteral("update BD set Адрес = ? where № = ?");

// The pupil the add and delete scenarios write: not one of the register's.
RegisterSchema::Pupil newcomer()
{
    return PupilGenerator(20250901).next();
}

// The raw client's side of the add and delete scenarios, prepared once.
struct RawWrites {
    explicit RawWrites(RawClient &r)
        : raw(r), insert(r.statement(kInsert)), remove(r.statement(kDelete)), all(r.statement(kDefaultView)),
          values(rawValues(newcomer()))
    {
    }
    RawClient &raw;
    const QByteArray insert, remove, all;
    const RawClient::Values values;
};

} // namespace

void registerWritingScenarios(const std::shared_ptr<Subject> &s)
{
    const int million = kLargeRegister;
    // The goals of the writes are held on SQLite, where the rest is the
    // program's work; on PostgreSQL most of it is the server's.
    const bool onSqlite = s->onSqlite();
    auto sqliteOnly = [&](Goal g) { return onSqlite ? g : Goal::none(); };

    // The register keeps its size: what one side adds is taken away with
    // the clock stopped, and what it deletes was put there the same way.
    pair(
        s, QStringLiteral("add, then reopen"),
        [](benchmark::State &state, Subject &subject) {
            RecordView &v = subject.openView();
            RawClient &raw = subject.raw();
            const QByteArray remove = raw.statement(kDelete);
            const RegisterSchema::Pupil pupil = newcomer();
            for (auto _ : state) {
                Sequences::commandAndReset(v, kInsert, viewValues(pupil));
                state.PauseTiming();
                raw.write(remove, {RawClient::Value::ofInteger(raw.highestNumber())});
                state.ResumeTiming();
            }
        },
        [](benchmark::State &state, Subject &subject) {
            const RawWrites w(subject.raw());
            for (auto _ : state) {
                w.raw.write(w.insert, w.values);
                benchmark::DoNotOptimize(w.raw.readAll(w.all));
                state.PauseTiming();
                w.raw.write(w.remove, {RawClient::Value::ofInteger(w.raw.highestNumber())});
                state.ResumeTiming();
            }
        },
        sqliteOnly(Goal::ratio(1.3, million)));
    scenarios().back().shown = QStringLiteral("add, then reopen, rows kept / the write and a full read");

    pair(
        s, QStringLiteral("delete, then reopen"),
        [](benchmark::State &state, Subject &subject) {
            RecordView &v = subject.openView();
            RawClient &raw = subject.raw();
            const QByteArray insert = raw.statement(kInsert);
            const RawClient::Values values = rawValues(newcomer());
            for (auto _ : state) {
                state.PauseTiming();
                raw.write(insert, values);
                const QString number = QString::number(raw.highestNumber());
                state.ResumeTiming();
                Sequences::commandAndReset(v, kDelete, {Param::numberFromText(number, QStringLiteral("№"))});
            }
        },
        [](benchmark::State &state, Subject &subject) {
            const RawWrites w(subject.raw());
            for (auto _ : state) {
                state.PauseTiming();
                w.raw.write(w.insert, w.values);
                const qint64 number = w.raw.highestNumber();
                state.ResumeTiming();
                w.raw.write(w.remove, {RawClient::Value::ofInteger(number)});
                benchmark::DoNotOptimize(w.raw.readAll(w.all));
            }
        },
        sqliteOnly(Goal::ratio(1.3, million)));
    scenarios().back().shown = QStringLiteral("delete, then reopen, rows kept / the write and a full read");

    // One cell typed in the grid and stored as the cursor leaves the row;
    // the address goes back and forth between two texts, and ends as it was.
    pair(
        s, QStringLiteral("store one grid edit"),
        [](benchmark::State &state, Subject &subject) {
            RecordView &v = subject.openView();
            const int row = v.rowCount() / 2;
            const int col = v.columnIndex(QStringLiteral("Адрес"));
            v.setCurrentRow(row);
            const QString original = v.text(row, col);
            const QString changed = original + QStringLiteral(" (изм.)");
            bool isChanged = false;
            auto store = [&](const QString &text) {
                v.setCurrentRow(row);
                v.edit();
                v.setFieldText(col, text);
                v.post();
            };
            for (auto _ : state) {
                store(isChanged ? original : changed);
                isChanged = !isChanged;
            }
            if (isChanged)
                store(original);
        },
        [](benchmark::State &state, Subject &subject) {
            RawClient &raw = subject.raw();
            const RawClient::Value number = RawClient::Value::ofInteger(subject.pupils() / 2);
            const QByteArray update = raw.statement(kUpdate);
            const QByteArray original =
                raw.firstValue(raw.statement(QStringLiteral("select Адрес from BD where № = ?")), {number});
            const QByteArray changed = original + " (изм.)";
            bool isChanged = false;
            auto store = [&](const QByteArray &text) { raw.write(update, {{false, 0, text}, number}); };
            for (auto _ : state) {
                store(isChanged ? original : changed);
                isChanged = !isChanged;
            }
            if (isChanged)
                store(original);
        },
        Goal::none());

    // Freeing what the view holds: no baseline holds anything to free, so
    // this is held to its own goal. Each close needs an open first, so the
    // count of closes is fixed rather than left to the clock.
    const QString closeName = QStringLiteral("close the view");
    add(s, closeName, "ours",
        [](benchmark::State &state, Subject &subject) {
            RecordView &v = subject.openView();
            for (auto _ : state) {
                state.PauseTiming();
                v.open();
                v.finishReading();
                state.ResumeTiming();
                v.close();
            }
            // The last scenario of this register: what it holds goes.
            subject.release();
        })
        ->Iterations(s->pupils() >= million ? 3 : s->pupils() >= 100000 ? 20 : 100);
    Scenario closing;
    closing.subject = s;
    closing.name = closeName;
    closing.hasBaseline = false;
    closing.goal = sqliteOnly(Goal::ms(50, million));
    scenarios().push_back(closing);

    // What --demo N does: N made-up pupils written into a new register.
    if (onSqlite && s->pupils() >= million) {
        const QString demo = QStringLiteral("fill a new register with made-up pupils (--demo)");
        add(s, demo, "ours", [](benchmark::State &state, Subject &subject) {
            for (auto _ : state) {
                state.PauseTiming();
                QTemporaryDir dir(BenchRegisters::dataFolder() + QStringLiteral("/demo-XXXXXX"));
                const QString file = dir.filePath(QStringLiteral("База.mdb"));
                SqliteEngine::createRegister(file);
                SqliteEngine engine(file);
                engine.connect();
                state.ResumeTiming();
                PupilGenerator::fill(engine, subject.pupils());
                state.PauseTiming();
                engine.disconnect();
                state.ResumeTiming();
            }
        })->Iterations(1);
        Scenario sc;
        sc.subject = s;
        sc.name = demo;
        sc.hasBaseline = false;
        sc.goal = Goal::ms(15000, million);
        scenarios().push_back(sc);
    }
}

namespace {

// The fixture whose birth dates are Access's own Date/Time values, so that
// bringing it over pays for turning each into a date as typed; 8 pupils a
// copy.
constexpr int kImportCopies = 24999; // 8 × 25,000 = 200,000 pupils
constexpr int kImportPupils = 8 * (kImportCopies + 1);

// The Access register the import scenarios bring over, made once and kept
// with the generated registers.
QString largeAccessFile()
{
    const QString file = BenchRegisters::dataFolder() + QStringLiteral("/access-dates-%1.mdb").arg(kImportPupils);
    if (!QFile::exists(file)) {
        QDir().mkpath(BenchRegisters::dataFolder());
        const QString why = JetCopies::write(QStringLiteral(PUPIL_JET_FIXTURES "/register-jet4-date.mdb"), file,
                                             kImportCopies);
        if (!why.isEmpty())
            throw DbError(why);
    }
    return file;
}

// The same ten columns without a rule or an index: where the other
// programs of the baselines put the rows.
QString plainTable(const QString &name)
{
    QStringList cols;
    for (const RegisterSchema::Column &c : RegisterSchema::columns())
        cols << RegisterSchema::quoteIdentifier(c.name) + (c.isNumber ? QStringLiteral(" integer") : QStringLiteral(" text"));
    return QStringLiteral("create table %1 (%2)").arg(name, cols.join(QStringLiteral(", ")));
}

// Runs of work bringing the Access register into a file of its own, which
// prepare (when given) makes afresh before each run.
void intoNewFile(benchmark::State &state, const std::function<void(const QString &target)> &prepare,
                 const std::function<void(const QString &access, const QString &target)> &work)
{
    const QString access = largeAccessFile();
    QTemporaryDir dir(BenchRegisters::dataFolder() + QStringLiteral("/import-XXXXXX"));
    const QString target = dir.filePath(QStringLiteral("База.mdb"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        if (prepare)
            prepare(target);
        state.ResumeTiming();
        work(access, target);
    }
}

// mdb-export's CSV of the Access register read by the sqlite3 tool into
// table BD of a file prepared for it: a plain table for the baseline, a new
// register for the reference. Its dates are written as the register keeps
// them (-T), which the register's rule on Дата рождения asks of them.
void withSqliteTool(const QString &access, const QString &target)
{
    runPipeline(QStringLiteral("mdb-export -T %d.%m.%Y %1 BD | sqlite3 %2 %3")
                    .arg(shellQuoted(access), shellQuoted(target),
                         shellQuoted(QStringLiteral(".import --csv --skip 1 /dev/stdin BD"))));
}

QString importDatabase()
{
    return BenchRegisters::postgresDatabase(QStringLiteral("pupil_bench_import"));
}

// A new register on the server, in place of the last run's.
void newServerRegister(const QString &uri)
{
    {
        PgEngine old(uri);
        old.execute(QStringLiteral("drop table if exists %1").arg(RegisterSchema::quoteIdentifier(RegisterSchema::kTable)), {});
    }
    PgEngine::createRegister(uri);
}

// The same CSV read by psql's \copy into the table prepare makes afresh.
void importWithPsql(benchmark::State &state, const QString &table, const std::function<void(const QString &)> &prepare)
{
    const QString access = largeAccessFile();
    const QString uri = importDatabase();
    for (auto _ : state) {
        state.PauseTiming();
        prepare(uri);
        state.ResumeTiming();
        runPipeline(QStringLiteral("mdb-export -T %d.%m.%Y %1 BD | psql -q %2 -c %3")
                        .arg(shellQuoted(access), shellQuoted(uri),
                             shellQuoted(QStringLiteral("\\copy %1 from stdin with (format csv, header)").arg(table))));
    }
}

} // namespace

void registerImportScenarios(Subject::Kind kind)
{
    auto s = std::make_shared<Subject>(kind, kImportPupils);
    const QString scenario = QStringLiteral("bring an Access register over");
    if (kind == Subject::Kind::Sqlite) {
        add(s, scenario, "ours", [](benchmark::State &state, Subject &) {
            intoNewFile(state, {}, [](const QString &access, const QString &target) {
                AccessImport(access).intoNewRegister(target);
            });
        });
        add(s, scenario, "baseline", [](benchmark::State &state, Subject &) {
            intoNewFile(
                state,
                [](const QString &target) {
                    runPipeline(QStringLiteral("sqlite3 %1 %2")
                                    .arg(shellQuoted(target), shellQuoted(plainTable(QStringLiteral("BD")))));
                },
                withSqliteTool);
        });
        add(s, scenario, "reference", [](benchmark::State &state, Subject &) {
            intoNewFile(state, [](const QString &target) { SqliteEngine::createRegister(target); }, withSqliteTool);
        });
    } else {
        add(s, scenario, "ours", [](benchmark::State &state, Subject &) {
            const QString access = largeAccessFile();
            const QString uri = importDatabase();
            for (auto _ : state) {
                state.PauseTiming();
                newServerRegister(uri);
                PgEngine engine(uri);
                engine.connect();
                state.ResumeTiming();
                AccessImport(access).into(engine);
            }
        });
        add(s, scenario, "baseline", [](benchmark::State &state, Subject &) {
            importWithPsql(state, QStringLiteral("import_plain"), [](const QString &uri) {
                PgEngine engine(uri);
                engine.execute(QStringLiteral("drop table if exists import_plain"), {});
                engine.execute(plainTable(QStringLiteral("import_plain")), {});
            });
        });
        add(s, scenario, "reference", [](benchmark::State &state, Subject &) {
            importWithPsql(state, RegisterSchema::quoteIdentifier(RegisterSchema::kTable), newServerRegister);
        });
    }
    Scenario sc;
    sc.subject = s;
    sc.name = scenario;
    sc.reference = QStringLiteral("the same tools into a new register's own table BD");
    sc.goal = Goal::ratio(2.0);
    scenarios().push_back(sc);
}

// The data layer measured against the engines it stands on. Every scenario
// is two benchmarks run one after the other, "…/ours" through the record
// view and the connection as the window uses them, "…/baseline" through
// the engine's C API alone; the table at the end gives their ratio.
//
//   PUPIL_BENCH_SIZES=1000,100000,1000000   the register sizes
//   PUPIL_TEST_PG_URI=postgresql://…        adds the PostgreSQL rows
//   PUPIL_BENCH_REPETITIONS=3               runs of each benchmark at a
//                                           million pupils; the median counts
//   --benchmark_min_time=…, --benchmark_filter=…  as Google Benchmark has them

#include "bench/BenchRegisters.h"
#include "bench/Memory.h"
#include "bench/RawClient.h"
#include "bench/Summary.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/PupilGenerator.h"
#include "data/RecordView.h"
#include "data/RegisterSchema.h"
#include "data/Sequences.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

const QString kWindowStatement = QStringLiteral("select *from BD");
const QString kDefaultView = QStringLiteral("select * from BD");
const QString kInsert = RegisterSchema::insertStatement();
const QString kDelete = QStringLiteral("delete from BD where № = ?");
const QString kUpdate = QStringLiteral("update BD set Адрес = ? where № = ?");


struct Search {
    QString column;
    QString value;
};
// Values the generated registers hold many times over.
const Search kSearches[] = {
    {QStringLiteral("Фамилия"), QStringLiteral("Иванов")},
    {QStringLiteral("Имя"), QStringLiteral("Мария")},
    {QStringLiteral("Класс"), QStringLiteral("7Б")},
};

// One register under measurement, with the program's side and the
// baseline's side made on first use and shared by all its scenarios, so
// a million pupils are opened as few times as the scenarios need.
class Subject {
public:
    enum class Kind { Sqlite, Postgres };

    Subject(Kind kind, int pupils) : kind_(kind), pupils_(pupils) {}

    Kind kind() const { return kind_; }
    int pupils() const { return pupils_; }
    QString engineName() const { return kind_ == Kind::Sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"); }

    const QString &location()
    {
        if (location_.isEmpty())
            location_ = kind_ == Kind::Sqlite ? BenchRegisters::sqlite(pupils_) : BenchRegisters::postgres(pupils_);
        return location_;
    }

    RecordView &view()
    {
        if (!view_) {
            connection_ = std::make_unique<Connection>();
            connection_->setConnectionString(location());
            connection_->open();
            view_ = std::make_unique<RecordView>(connection_.get());
        }
        return *view_;
    }

    RawClient &raw()
    {
        if (!raw_)
            raw_ = kind_ == Kind::Sqlite ? rawSqlite(location()) : rawPostgres(location());
        return *raw_;
    }

    // The view showing `statement` with its rows, as before a scenario
    // that works on an opened register.
    RecordView &openView(const QString &statement = kDefaultView)
    {
        RecordView &v = view();
        if (v.sqlText() != statement + u'\n')
            v.setSql(statement);
        v.open();
        return v;
    }

    void release()
    {
        view_.reset();
        connection_.reset();
        raw_.reset();
    }

private:
    Kind kind_;
    int pupils_;
    QString location_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<RecordView> view_;
    std::unique_ptr<RawClient> raw_;
};

using Body = std::function<void(benchmark::State &, Subject &)>;

constexpr int kLargeRegister = 1000000;

// PUPIL_BENCH_REPETITIONS, 3 when it names none.
int largeRepetitions()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PUPIL_BENCH_REPETITIONS", &ok);
    return ok && n > 0 ? n : 3;
}

// What the table needs to know of a registered scenario.
struct Scenario {
    std::shared_ptr<Subject> subject;
    QString name;
    bool hasBaseline;
    Summary::Goal goal;
    bool reportsMemory;
    Summary::Goal memoryGoal;
};
std::vector<Scenario> &scenarios()
{
    static std::vector<Scenario> all;
    return all;
}

std::string benchName(const Subject &s, const QString &scenario, const char *side)
{
    return QStringLiteral("%1/%2/%3/%4").arg(s.engineName()).arg(s.pupils()).arg(scenario, QLatin1String(side))
        .toStdString();
}

// A failure of the register ends the benchmark with its text; the run
// goes on with the next one and the table shows it as failed.
void guarded(benchmark::State &state, Subject &subject, const Body &body)
{
    try {
        body(state, subject);
    } catch (const DbError &e) {
        state.SkipWithError(e.text().toUtf8().constData());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

benchmark::internal::Benchmark *add(const std::shared_ptr<Subject> &subject, const QString &scenario,
                                    const char *side, Body body)
{
    auto *b = benchmark::RegisterBenchmark(benchName(*subject, scenario, side).c_str(),
                                           [subject, body](benchmark::State &state) {
                                               guarded(state, *subject, body);
                                           });
    // The server works in another process: only the clock on the wall
    // tells what the user waits.
    b->UseRealTime()->Unit(benchmark::kMillisecond);
    // A million pupils take a second or more a run, so the clock alone
    // would allow one run, and one run on a busy machine is off by a third
    // now and then: the table takes the median of several.
    if (subject->pupils() >= kLargeRegister)
        b->Repetitions(largeRepetitions());
    return b;
}

void pair(const std::shared_ptr<Subject> &subject, const QString &scenario, Body ours, Body baseline,
          Summary::Goal goal, std::optional<Summary::Goal> memoryGoal = std::nullopt)
{
    add(subject, scenario, "ours", std::move(ours));
    add(subject, scenario, "baseline", std::move(baseline));
    scenarios().push_back({subject, scenario, true, goal, memoryGoal.has_value(), memoryGoal.value_or(Summary::Goal())});
}

// The peak growth of resident memory while `work` runs, the clock stopped
// around the measuring itself.
// Where the kernel cannot reset the peak, what is resident after the work
// is all that can be told, and the counter "peak_unknown" says so.
template <typename F>
double peakGrowth(benchmark::State &state, F &&work)
{
    state.PauseTiming();
    Memory::trim();
    const bool peakKnown = Memory::resetPeak();
    const double before = double(Memory::residentBytes());
    state.ResumeTiming();
    work();
    state.PauseTiming();
    const double after = double(peakKnown ? Memory::peakBytes() : Memory::residentBytes());
    if (!peakKnown)
        state.counters["peak_unknown"] = 1;
    state.ResumeTiming();
    return std::max(0.0, after - before);
}

RawClient::Values rawValues(const PupilGenerator::Pupil &p)
{
    RawClient::Values v;
    for (const QString &s : p)
        v.push_back(RawClient::Value::ofText(s));
    return v;
}

Params viewValues(const PupilGenerator::Pupil &p)
{
    Params v;
    for (const QString &s : p)
        v.push_back(Param::fromText(s));
    return v;
}

// The pupil the add and delete scenarios write: not one of the register's.
PupilGenerator::Pupil newcomer()
{
    return PupilGenerator(20250901).next();
}

void registerScenarios(const std::shared_ptr<Subject> &s)
{
    using Goal = Summary::Goal;
    const int million = 1000000;
    // The goals the register is held to: every one on SQLite, the reading
    // ones on PostgreSQL, where the rest is the server's work.
    const bool onSqlite = s->kind() == Subject::Kind::Sqlite;
    auto sqliteOnly = [&](Goal g) { return onSqlite ? g : Goal::none(); };

    pair(
        s, QStringLiteral("open «select *from BD»"),
        [](benchmark::State &state, Subject &subject) {
            RecordView &v = subject.view();
            v.setSql(kWindowStatement);
            for (auto _ : state) {
                state.PauseTiming();
                v.close();
                state.ResumeTiming();
                v.open();
            }
            // The memory an open takes when nothing of an earlier view is
            // left to reuse, as at start-up (the clock has stopped).
            v.close();
            Snapshot::releaseSpare();
            Memory::trim();
            const bool peakKnown = Memory::resetPeak();
            const double before = double(Memory::residentBytes());
            v.open();
            const double after = double(peakKnown ? Memory::peakBytes() : Memory::residentBytes());
            if (!peakKnown)
                state.counters["peak_unknown"] = 1;
            state.counters["peak_bytes"] = std::max(0.0, after - before);
            state.counters["text_bytes"] = double(v.snapshot()->textBytes());
            state.counters["held_bytes"] = double(v.snapshot()->memoryBytes());
            state.counters["rows"] = v.rowCount();
        },
        [](benchmark::State &state, Subject &subject) {
            RawClient &raw = subject.raw();
            const QByteArray sql = raw.statement(kWindowStatement);
            double peak = 0;
            for (auto _ : state)
                peak = std::max(peak, peakGrowth(state, [&] { benchmark::DoNotOptimize(raw.readAll(sql)); }));
            state.counters["peak_bytes"] = peak;
        },
        Goal::ratio(1.2), sqliteOnly(Goal::ratio(1.5, million)));

    for (const RegisterSchema::Column *sorted : RegisterSchema::sortedColumns()) {
        const QString &column = sorted->name;
        const ViewRequest request = ViewRequest::orderedBy(column);
        const QString statement = request.statementText();
        pair(
            s, QStringLiteral("sort ") + column,
            [request](benchmark::State &state, Subject &subject) {
                RecordView &v = subject.view();
                for (auto _ : state)
                    Sequences::requery(v, request);
                state.counters["rows"] = v.rowCount();
            },
            [statement](benchmark::State &state, Subject &subject) {
                RawClient &raw = subject.raw();
                const QByteArray sql = raw.statement(statement);
                for (auto _ : state)
                    benchmark::DoNotOptimize(raw.readAll(sql));
            },
            Goal::ratio(1.2));
    }

    for (const Search &search : kSearches) {
        const ViewRequest request = ViewRequest::matching(search.column, search.value);
        const QString statement = request.statementText();
        const QString value = search.value;
        pair(
            s, QStringLiteral("search %1 = '%2'").arg(search.column, value),
            [request](benchmark::State &state, Subject &subject) {
                RecordView &v = subject.view();
                for (auto _ : state)
                    Sequences::requery(v, request);
                state.counters["rows"] = v.rowCount();
            },
            [statement, value](benchmark::State &state, Subject &subject) {
                RawClient &raw = subject.raw();
                const QByteArray sql = raw.statement(statement);
                const RawClient::Values values = {RawClient::Value::ofText(value)};
                for (auto _ : state)
                    benchmark::DoNotOptimize(raw.readAll(sql, values));
            },
            onSqlite ? Goal::ms(150, million) : Goal::ratio(1.2));
    }

    // The register keeps its size: what one side adds is taken away with
    // the clock stopped, and what it deletes was put there the same way.
    pair(
        s, QStringLiteral("add, then reopen"),
        [](benchmark::State &state, Subject &subject) {
            RecordView &v = subject.openView();
            RawClient &raw = subject.raw();
            const QByteArray remove = raw.statement(kDelete);
            const PupilGenerator::Pupil pupil = newcomer();
            for (auto _ : state) {
                Sequences::commandAndReset(v, kInsert, viewValues(pupil));
                state.PauseTiming();
                raw.write(remove, {RawClient::Value::ofInteger(raw.highestNumber())});
                state.ResumeTiming();
            }
        },
        [](benchmark::State &state, Subject &subject) {
            RawClient &raw = subject.raw();
            const QByteArray insert = raw.statement(kInsert);
            const QByteArray remove = raw.statement(kDelete);
            const QByteArray all = raw.statement(kDefaultView);
            const RawClient::Values values = rawValues(newcomer());
            for (auto _ : state) {
                raw.write(insert, values);
                benchmark::DoNotOptimize(raw.readAll(all));
                state.PauseTiming();
                raw.write(remove, {RawClient::Value::ofInteger(raw.highestNumber())});
                state.ResumeTiming();
            }
        },
        sqliteOnly(Goal::ratio(1.3)));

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
            RawClient &raw = subject.raw();
            const QByteArray insert = raw.statement(kInsert);
            const QByteArray remove = raw.statement(kDelete);
            const QByteArray all = raw.statement(kDefaultView);
            const RawClient::Values values = rawValues(newcomer());
            for (auto _ : state) {
                state.PauseTiming();
                raw.write(insert, values);
                const qint64 number = raw.highestNumber();
                state.ResumeTiming();
                raw.write(remove, {RawClient::Value::ofInteger(number)});
                benchmark::DoNotOptimize(raw.readAll(all));
            }
        },
        sqliteOnly(Goal::ratio(1.3)));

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
                state.ResumeTiming();
                v.close();
            }
            // The last scenario of this register: what it holds goes.
            subject.release();
        })
        ->Iterations(s->pupils() >= million ? 3 : s->pupils() >= 100000 ? 20 : 100);
    scenarios().push_back({s, closeName, false, sqliteOnly(Goal::ms(50, million)), false, {}});
}

// Collects every run for the table while the console shows them as usual.
class Collector : public benchmark::ConsoleReporter {
public:
    // Counters inline rather than as columns: the scenarios have different
    // ones, and columns would repeat the heading at every change.
    Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            results_[r.run_name.function_name].push_back(r);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median of the repetitions of one benchmark; none when it failed
    // or was not run.
    const Run *find(const std::string &name, bool *failed) const
    {
        const auto it = results_.find(name);
        if (it == results_.end())
            return nullptr;
        std::vector<const Run *> ok;
        for (const Run &r : it->second) {
            if (r.error_occurred)
                *failed = true;
            else
                ok.push_back(&r);
        }
        if (ok.empty())
            return nullptr;
        std::sort(ok.begin(), ok.end(), [](const Run *a, const Run *b) {
            return a->GetAdjustedRealTime() < b->GetAdjustedRealTime();
        });
        return ok[ok.size() / 2];
    }

private:
    std::map<std::string, std::vector<Run>> results_;
};

double counter(const benchmark::BenchmarkReporter::Run &r, const char *name)
{
    const auto it = r.counters.find(name);
    return it == r.counters.end() ? 0.0 : double(it->second.value);
}

// The table; returns whether any scenario failed.
bool printSummary(const Collector &c)
{
    using Row = Summary::Row;
    bool anyFailed = false;
    std::vector<Row> rows;
    for (const Scenario &sc : scenarios()) {
        bool failed = false;
        const auto *ours = c.find(benchName(*sc.subject, sc.name, "ours"), &failed);
        const auto *base = sc.hasBaseline ? c.find(benchName(*sc.subject, sc.name, "baseline"), &failed) : nullptr;
        if (!ours && !base && !failed)
            continue; // filtered out
        anyFailed = anyFailed || failed;
        Row row;
        row.pupils = sc.subject->pupils();
        row.engine = sc.subject->engineName();
        row.scenario = sc.name;
        if (ours)
            row.ours = ours->GetAdjustedRealTime();
        if (base)
            row.baseline = base->GetAdjustedRealTime();
        if (failed)
            row.memory = QStringLiteral("failed: see the log above");
        if (ours && counter(*ours, "rows") > 0 && !sc.reportsMemory)
            row.memory = Summary::grouped(qint64(counter(*ours, "rows"))) + QStringLiteral(" rows");
        Summary::judge(row, sc.goal);
        rows.push_back(row);

        if (sc.reportsMemory && ours) {
            Row mem;
            mem.pupils = row.pupils;
            mem.engine = row.engine;
            mem.scenario = QStringLiteral("peak memory of the open view / its text");
            mem.unit = Row::Unit::Bytes;
            mem.ours = counter(*ours, "peak_bytes");
            mem.baseline = counter(*ours, "text_bytes");
            mem.memory = QStringLiteral("the view keeps %1; the baseline's peak %2")
                             .arg(Summary::megabytes(counter(*ours, "held_bytes")),
                                  base ? Summary::megabytes(counter(*base, "peak_bytes")) : QStringLiteral("—"));
            if (counter(*ours, "peak_unknown") > 0)
                mem.memory += QStringLiteral("; resident after opening, not the peak: this kernel cannot reset it");
            Summary::judge(mem, sc.memoryGoal);
            rows.push_back(mem);
        }
    }
    std::fprintf(stdout, "\n");
    Summary::printHeader(stdout);
    for (const Row &r : rows)
        Summary::printRow(stdout, r);
    return anyFailed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    std::vector<Subject::Kind> kinds = {Subject::Kind::Sqlite};
    if (BenchRegisters::postgresServer().isEmpty())
        std::fprintf(stderr, "PostgreSQL left out: PUPIL_TEST_PG_URI names no server "
                             "(scripts/bench.sh starts one of its own)\n");
    else
        kinds.push_back(Subject::Kind::Postgres);
    for (Subject::Kind kind : kinds)
        for (int n : BenchRegisters::sizes())
            registerScenarios(std::make_shared<Subject>(kind, n));

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const bool failed = printSummary(collector);
    benchmark::Shutdown();
    return failed ? 1 : 0;
}

// The data layer measured against the engines it stands on. Every scenario
// is two benchmarks run one after the other, "…/ours" through the record
// view and the connection as the window uses them, "…/baseline" through
// the engine's C API (or another program) doing the same work; the table
// at the end gives their ratio (ReadScenarios.cpp, WriteScenarios.cpp).
//
//   PUPIL_BENCH_SIZES=1000,100000,1000000   the register sizes
//   PUPIL_TEST_PG_URI=postgresql://…        adds the PostgreSQL rows
//   PUPIL_BENCH_REPETITIONS=3               runs of each benchmark at a
//                                           million pupils; the median counts
//   --benchmark_min_time=…, --benchmark_filter=…  as Google Benchmark has them

#include "bench/BenchRegisters.h"
#include "bench/Scenarios.h"
#include "bench/Summary.h"
#include "platform/Terminal.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

// Collects every run for the table while the console shows them as usual.
class Collector : public benchmark::ConsoleReporter {
public:
    // Counters inline rather than as columns: the scenarios have different
    // ones, and columns would repeat the heading at every change.
    Collector() : ConsoleReporter(Platform::Terminal::outputIsTerminal() ? OO_Color : OO_None) {}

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
        const auto *reference =
            sc.reference.isEmpty() ? nullptr : c.find(benchName(*sc.subject, sc.name, "reference"), &failed);
        if (!ours && !base && !failed)
            continue; // filtered out
        anyFailed = anyFailed || failed;
        Row row;
        row.pupils = sc.subject->pupils();
        row.engine = sc.subject->engineName();
        row.scenario = sc.shown.isEmpty() ? sc.name : sc.shown;
        row.unit = sc.unit;
        if (sc.unit == Row::Unit::Bytes) {
            if (ours) {
                row.ours = counter(*ours, "peak_after_sorts");
                row.baseline = counter(*ours, "first_open_peak");
            }
        } else {
            if (ours)
                row.ours = ours->GetAdjustedRealTime();
            if (base)
                row.baseline = base->GetAdjustedRealTime();
        }
        QStringList notes;
        if (failed)
            notes << QStringLiteral("failed: see the log above");
        if (ours && counter(*ours, "rows") > 0 && !sc.reportsOpenMemory)
            notes << Summary::grouped(qint64(counter(*ours, "rows"))) + QStringLiteral(" rows");
        if (reference)
            notes << QStringLiteral("%1: %2").arg(sc.reference, Summary::milliseconds(reference->GetAdjustedRealTime()));
        if (ours && counter(*ours, "peak_unknown") > 0)
            notes << QStringLiteral("resident memory, not the peak: this kernel cannot reset it");
        row.memory = notes.join(QStringLiteral("; "));
        Summary::judge(row, sc.goal);
        rows.push_back(row);

        const auto *memory =
            sc.reportsOpenMemory ? c.find(benchName(*sc.subject, sc.name, "memory"), &failed) : nullptr;
        if (memory) {
            Row mem;
            mem.pupils = row.pupils;
            mem.engine = row.engine;
            mem.scenario = QStringLiteral("peak memory of the open view / its text");
            mem.unit = Row::Unit::Bytes;
            mem.ours = counter(*memory, "peak_bytes");
            mem.baseline = counter(*memory, "text_bytes");
            mem.memory = QStringLiteral("the view keeps %1; the baseline's peak %2")
                             .arg(Summary::megabytes(counter(*memory, "held_bytes")),
                                  base ? Summary::megabytes(counter(*base, "peak_bytes")) : QStringLiteral("—"));
            if (counter(*memory, "peak_unknown") > 0)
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
    for (Subject::Kind kind : kinds) {
        for (int n : BenchRegisters::sizes()) {
            const auto subject = std::make_shared<Subject>(kind, n);
            registerReadingScenarios(subject);
            registerWritingScenarios(subject);
            registerBackupScenarios(subject);
        }
        // Bringing a register over is measured at one size, that of a large
        // school's, only where the sizes reach it.
        if (BenchRegisters::sizes().back() >= 100000)
            registerImportScenarios(kind);
    }

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const bool failed = printSummary(collector);
    benchmark::Shutdown();
    return failed ? 1 : 0;
}

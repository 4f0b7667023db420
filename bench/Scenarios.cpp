#include "bench/Scenarios.h"
#include "bench/BenchRegisters.h"
#include "bench/Memory.h"
#include "data/schema/DbError.h"

#include <algorithm>

QString Subject::engineName() const
{
    return kind_ == Kind::Sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

const QString &Subject::location()
{
    if (location_.isEmpty())
        location_ = kind_ == Kind::Sqlite ? BenchRegisters::sqlite(pupils_) : BenchRegisters::postgres(pupils_);
    return location_;
}

Connection &Subject::connection()
{
    if (!connection_) {
        connection_ = std::make_unique<Connection>();
        connection_->setConnectionString(location());
        connection_->open();
    }
    return *connection_;
}

RecordView &Subject::view()
{
    if (!view_)
        view_ = std::make_unique<RecordView>(&connection());
    return *view_;
}

RawClient &Subject::raw()
{
    if (!raw_)
        raw_ = kind_ == Kind::Sqlite ? rawSqlite(location()) : rawPostgres(location());
    return *raw_;
}

RecordView &Subject::openView()
{
    RecordView &v = view();
    if (v.request() != ViewRequest::allPupils()) {
        v.setSql(ViewRequest::allPupils().statementText());
        v.setRequest(ViewRequest::allPupils());
    }
    v.open();
    // Every row, as the scenarios measure what follows a whole open.
    v.finishReading();
    return v;
}

void Subject::release()
{
    view_.reset();
    connection_.reset();
    raw_.reset();
}

std::vector<Scenario> &scenarios()
{
    static std::vector<Scenario> all;
    return all;
}

namespace {

// PUPIL_BENCH_REPETITIONS, 3 when it names none.
int largeRepetitions()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PUPIL_BENCH_REPETITIONS", &ok);
    return ok && n > 0 ? n : 3;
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

} // namespace

std::string benchName(const Subject &s, const QString &scenario, const char *side)
{
    return QStringLiteral("%1/%2/%3/%4").arg(s.engineName()).arg(s.pupils()).arg(scenario, QLatin1String(side))
        .toStdString();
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
          Summary::Goal goal)
{
    add(subject, scenario, "ours", std::move(ours));
    add(subject, scenario, "baseline", std::move(baseline));
    Scenario sc;
    sc.subject = subject;
    sc.name = scenario;
    sc.goal = goal;
    scenarios().push_back(sc);
}

double peakGrowth(benchmark::State &state, const std::function<void()> &work)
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

RawClient::Values rawValues(const RegisterSchema::Pupil &p)
{
    RawClient::Values v;
    for (const QString &s : p)
        v.push_back(RawClient::Value::ofText(s));
    return v;
}

Params viewValues(const RegisterSchema::Pupil &p)
{
    Params v;
    for (const QString &s : p)
        v.push_back(Param::fromText(s));
    return v;
}

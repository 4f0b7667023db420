#pragma once

#include "bench/RawClient.h"
#include "bench/Summary.h"
#include "data/view/Connection.h"
#include "data/view/RecordView.h"
#include "data/schema/RegisterSchema.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the measuring program is made of: the registers measured (one
// subject each), the scenarios registered on them, and the pieces every
// scenario uses.

// One register under measurement, with the program's side and the
// baseline's side made on first use and shared by all its scenarios, so a
// million pupils are opened as few times as the scenarios need.
class Subject {
public:
    enum class Kind { Sqlite, Postgres };

    Subject(Kind kind, int pupils) : kind_(kind), pupils_(pupils) {}

    Kind kind() const { return kind_; }
    int pupils() const { return pupils_; }
    QString engineName() const;
    bool onSqlite() const { return kind_ == Kind::Sqlite; }

    const QString &location();
    Connection &connection();
    RecordView &view();
    RawClient &raw();
    // The view showing every pupil, as the window shows them at start.
    RecordView &openView();
    void release();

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

// What the table needs to know of a registered scenario. Its benchmarks
// are named "engine/pupils/scenario/ours", "…/baseline" and, where there is
// one, "…/reference", a second figure the table names beside the ratio.
struct Scenario {
    std::shared_ptr<Subject> subject;
    QString name;
    bool hasBaseline = true;
    Summary::Goal goal;
    Summary::Row::Unit unit = Summary::Row::Unit::Milliseconds;
    QString reference; // what the reference is, for the table; empty: none
    // The row's text in the table, naming both sides where the benchmark's
    // name does not say what is compared; empty: the name.
    QString shown;
    bool reportsOpenMemory = false;
    Summary::Goal memoryGoal;
};
std::vector<Scenario> &scenarios();

std::string benchName(const Subject &s, const QString &scenario, const char *side);
benchmark::internal::Benchmark *add(const std::shared_ptr<Subject> &subject, const QString &scenario,
                                    const char *side, Body body);
// A scenario of ours against its baseline.
void pair(const std::shared_ptr<Subject> &subject, const QString &scenario, Body ours, Body baseline,
          Summary::Goal goal);

// The peak growth of resident memory while `work` runs, the clock stopped
// around the measuring itself. Where the kernel cannot reset the peak, what
// is resident after the work is all that can be told, and the counter
// "peak_unknown" says so.
double peakGrowth(benchmark::State &state, const std::function<void()> &work);

Params viewValues(const RegisterSchema::Pupil &p);
RawClient::Values rawValues(const RegisterSchema::Pupil &p);

void registerReadingScenarios(const std::shared_ptr<Subject> &s);
void registerWritingScenarios(const std::shared_ptr<Subject> &s);
// A backup of a register file, beside SQLite's own tool.
void registerBackupScenarios(const std::shared_ptr<Subject> &s);
// Bringing an Access register of 200,000 pupils over, once per engine.
void registerImportScenarios(Subject::Kind kind);

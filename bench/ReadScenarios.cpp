// Reading the register: opening the view, sorting, searching, and the
// memory all that takes.

#include "platform/Memory.h"
#include "bench/ClientSort.h"
#include "bench/Memory.h"
#include "bench/OnePathSort.h"
#include "bench/Scenarios.h"
#include "data/engines/postgres/PgEngine.h"
#include "data/schema/RegisterSchema.h"
#include "data/rows/RussianText.h"
#include "data/view/Sequences.h"
#include "data/engines/sqlite/SqliteEngine.h"

#include <algorithm>
#include <limits>

namespace {

using Goal = Summary::Goal;

const QString kEveryPupil = QStringLiteral("select * from BD");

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

// The statement and values with which the engine itself answers a search
// as the program asks it: letter case aside, through the same index.
struct EngineSearch {
    QString statement;
    RawClient::Values values;
};
EngineSearch engineSearch(Subject::Kind kind, const Search &search)
{
    std::unique_ptr<Engine> engine;
    if (kind == Subject::Kind::Sqlite)
        engine = std::make_unique<SqliteEngine>(QString());
    else
        engine = std::make_unique<PgEngine>(QString());
    EngineSearch out;
    out.statement = QStringLiteral("select * from BD where %1")
                        .arg(engine->searchCondition(RegisterSchema::quoteIdentifier(search.column)));
    for (const Param &p : engine->searchValues(search.value))
        out.values.push_back(p.kind == Param::Kind::Integer ? RawClient::Value::ofInteger(p.integer)
                                                            : RawClient::Value::ofText(p.text));
    return out;
}

// The view's whole open, each time after another program changed the
// register, so that its rows are read rather than kept: the first rows
// shown, then every other row.
void timeWholeOpens(benchmark::State &state, Subject &subject, RecordView &v)
{
    for (auto _ : state) {
        state.PauseTiming();
        v.close();
        subject.raw().touch();
        state.ResumeTiming();
        v.open();
        v.finishReading();
    }
}

// Every pupil read anew beside the clock, so that nothing of an earlier
// order is kept for the sort that follows.
void readAnew(benchmark::State &state, Subject &subject, RecordView &v)
{
    state.PauseTiming();
    subject.raw().touch();
    Sequences::requery(v, ViewRequest::allPupils());
    v.finishReading();
    state.ResumeTiming();
}

// A sort by a column of the register as read by the raw client and
// ordered on the client in Russian: what the program's sort cannot beat.
void sortedOnClient(benchmark::State &state, Subject &subject, const QString &column)
{
    RawClient &raw = subject.raw();
    const QByteArray sql = raw.statement(kEveryPupil);
    const RegisterSchema::Column *c = RegisterSchema::find(column);
    const int index = int(c - RegisterSchema::columns().data());
    const RussianCollator collator;
    for (auto _ : state)
        benchmark::DoNotOptimize(sortOnClient(raw.readColumn(sql, index), c->isNumber, collator));
}

// The same ordering of a column the client holds already: what a sort of
// rows read before cannot beat.
void sortedHeld(benchmark::State &state, Subject &subject, const QString &column)
{
    RawClient &raw = subject.raw();
    const RegisterSchema::Column *c = RegisterSchema::find(column);
    const int index = int(c - RegisterSchema::columns().data());
    const RawClient::Column values = raw.readColumn(raw.statement(kEveryPupil), index);
    const RussianCollator collator;
    for (auto _ : state)
        benchmark::DoNotOptimize(sortOnClient(values, c->isNumber, collator));
}

void registerSorts(const std::shared_ptr<Subject> &s)
{
    for (const RegisterSchema::Column *sorted : RegisterSchema::sortedColumns()) {
        const QString column = sorted->name;
        const ViewRequest request = ViewRequest::orderedBy(column);
        const QString scenario = QStringLiteral("sort ") + column;
        // Another program changed the register before each sort: the rows
        // are read again.
        add(s, scenario, "ours", [request](benchmark::State &state, Subject &subject) {
            RecordView &v = subject.openView();
            RawClient &raw = subject.raw();
            for (auto _ : state) {
                state.PauseTiming();
                raw.touch();
                state.ResumeTiming();
                Sequences::requery(v, request);
            }
            state.counters["rows"] = v.rowCount();
        });
        add(s, scenario, "baseline",
            [column](benchmark::State &state, Subject &subject) { sortedOnClient(state, subject, column); });
        // The engine's own ORDER BY, in the order of the text's bytes: how a
        // program leaving the sort to the engine would fare.
        add(s, scenario, "reference", [request](benchmark::State &state, Subject &subject) {
            RawClient &raw = subject.raw();
            const QByteArray sql = raw.statement(request.statementText());
            for (auto _ : state)
                benchmark::DoNotOptimize(raw.readAll(sql));
        });
        Scenario sc;
        sc.subject = s;
        sc.name = scenario;
        sc.goal = Goal::ratio(1.2, kLargeRegister);
        sc.shown = scenario + QStringLiteral(" after a change / a full read and sort on one connection");
        sc.reference = s->onSqlite() ? QStringLiteral("SQLite's own ORDER BY (byte order)")
                                     : QStringLiteral("the server's own ORDER BY");
        scenarios().push_back(sc);
    }

    // Nobody changed the register since the view read it: the rows it holds
    // are ordered. First the first sort by a column after the open, as the
    // user meets it, then the same sort again; both against the baseline's
    // ordering of a column held already (no reading).
    for (const RegisterSchema::Column *sorted : RegisterSchema::sortedColumns()) {
        const QString column = sorted->name;
        const ViewRequest request = ViewRequest::orderedBy(column);
        const QString scenario = QStringLiteral("first sort %1, register unchanged").arg(column);
        // Every run reads the register anew beside the clock: a few runs.
        add(s, scenario, "ours", [request](benchmark::State &state, Subject &subject) {
            RecordView &v = subject.openView();
            double peak = 0;
            for (auto _ : state) {
                readAnew(state, subject, v);
                peak = std::max(peak, peakGrowth(state, [&] { Sequences::requery(v, request); }));
            }
            state.counters["rows"] = v.rowCount();
            state.counters["peak_bytes"] = peak;
        })->Iterations(5);
        add(s, scenario, "baseline",
            [column](benchmark::State &state, Subject &subject) { sortedHeld(state, subject, column); });
        // The plainest ordering of the same held rows, one path on one
        // thread: what the view's own ordering has to be worth its code.
        add(s, scenario, "reference", [column](benchmark::State &state, Subject &subject) {
            RecordView &v = subject.openView();
            const RussianCollator collator;
            const Snapshot &rows = *v.snapshot();
            const int col = rows.columnIndex(column);
            double peak = 0;
            for (auto _ : state)
                peak = std::max(peak, peakGrowth(state, [&] { benchmark::DoNotOptimize(orderInOnePath(rows, col, collator)); }));
            state.counters["peak_bytes"] = peak;
        });
        Scenario sc;
        sc.subject = s;
        sc.name = scenario;
        sc.goal = Goal::ms(150, kLargeRegister);
        sc.shown = QStringLiteral("first sort %1, rows held / ordering the column held").arg(column);
        sc.reference = QStringLiteral("one path on one thread");
        scenarios().push_back(sc);
    }
    for (const RegisterSchema::Column *sorted : RegisterSchema::sortedColumns()) {
        const QString column = sorted->name;
        const ViewRequest request = ViewRequest::orderedBy(column);
        pair(
            s, QStringLiteral("sort %1 again, register unchanged").arg(column),
            [request](benchmark::State &state, Subject &subject) {
                RecordView &v = subject.openView();
                Sequences::requery(v, request);
                for (auto _ : state)
                    Sequences::requery(v, request);
                state.counters["rows"] = v.rowCount();
            },
            [column](benchmark::State &state, Subject &subject) { sortedHeld(state, subject, column); },
            Goal::ms(150, kLargeRegister));
        scenarios().back().shown = QStringLiteral("sort %1 again, rows held / ordering the column held").arg(column);
    }
}

void registerSearches(const std::shared_ptr<Subject> &s)
{
    for (const Search &search : kSearches) {
        const ViewRequest request = ViewRequest::matching(search.column, search.value);
        const EngineSearch asked = engineSearch(s->kind(), search);
        pair(
            s, QStringLiteral("search %1 = '%2'").arg(search.column, search.value),
            [request](benchmark::State &state, Subject &subject) {
                RecordView &v = subject.openView();
                for (auto _ : state)
                    Sequences::requery(v, request);
                state.counters["rows"] = v.rowCount();
            },
            [asked](benchmark::State &state, Subject &subject) {
                RawClient &raw = subject.raw();
                const QByteArray sql = raw.statement(asked.statement);
                for (auto _ : state)
                    benchmark::DoNotOptimize(raw.readAll(sql, asked.values));
            },
            Goal::ratio(1.2, kLargeRegister));
    }
}

// The peak of the whole process after its first open, and after ten sorts
// and two searches on top of it, of an unchanged register and of one
// another program changed in between.
void registerMemoryAcrossSorts(const std::shared_ptr<Subject> &s)
{
    const QString scenario = QStringLiteral("peak memory after 10 sorts / after the first open");
    add(s, scenario, "ours", [](benchmark::State &state, Subject &subject) {
        const QStringList columns = {"Фамилия", "Имя", "Отчество", "Класс", "Школа",
                                     "Город",   "Адрес", "№",      "Фамилия", "Адрес"};
        for (auto _ : state) {
            state.PauseTiming();
            subject.release();
            Memory::trim();
            const bool peakKnown = Memory::resetPeak();
            RecordView &v = subject.openView();
            const double first = double(peakKnown ? Memory::peakBytes() : Memory::residentBytes());
            for (int i = 0; i < columns.size(); ++i) {
                if (i == 3 || i == 7)
                    subject.raw().touch();
                Sequences::requery(v, ViewRequest::orderedBy(columns[i]));
                if (i == 5)
                    Sequences::requery(v, ViewRequest::matching(QStringLiteral("Класс"), QStringLiteral("7Б")));
            }
            const double after = double(peakKnown ? Memory::peakBytes() : Memory::residentBytes());
            state.counters["first_open_peak"] = first;
            state.counters["peak_after_sorts"] = after;
            if (!peakKnown)
                state.counters["peak_unknown"] = 1;
            state.ResumeTiming();
        }
    })->Iterations(1);
    Scenario sc;
    sc.subject = s;
    sc.name = scenario;
    sc.hasBaseline = false;
    sc.unit = Summary::Row::Unit::Bytes;
    sc.goal = Goal::ratio(1.05, kLargeRegister);
    scenarios().push_back(sc);
}

// What reading a large register in parts buys: the same whole open of
// the window's view, in parts as the program reads it, against the same on
// the engine's connection alone (SqliteEngine::setReadingInParts).
void registerReadingInParts(const std::shared_ptr<Subject> &s)
{
    const QString scenario = QStringLiteral("open with reading in parts / on one connection");
    const auto wholeOpen = [](bool inParts) {
        return [inParts](benchmark::State &state, Subject &subject) {
            RecordView &v = subject.openView();
            auto *sqlite = dynamic_cast<SqliteEngine *>(&subject.connection().engine());
            if (!sqlite) {
                state.SkipWithError("reading in parts is SQLite's");
                return;
            }
            if (!inParts)
                sqlite->setReadingInParts({std::numeric_limits<std::size_t>::max()});
            timeWholeOpens(state, subject, v);
            state.counters["parts"] = sqlite->partsOfLastRead();
            sqlite->setReadingInParts({});
        };
    };
    pair(s, scenario, wholeOpen(true), wholeOpen(false), Goal::ratio(1.0, kLargeRegister));
}

// What large pages buy: the first sort by a column of many distinct
// values, the text and the sort's arrays on large pages as the program
// has them, against the same with every page small
// (Platform::Memory::useLargePages).
void registerLargePages(const std::shared_ptr<Subject> &s)
{
    const QString scenario = QStringLiteral("first sort Адрес on large pages / on small pages");
    const auto firstSort = [](bool large) {
        return [large](benchmark::State &state, Subject &subject) {
            Platform::Memory::useLargePages(large);
            RecordView &v = subject.openView();
            const ViewRequest request = ViewRequest::orderedBy(QStringLiteral("Адрес"));
            for (auto _ : state) {
                readAnew(state, subject, v);
                Sequences::requery(v, request);
            }
            state.counters["rows"] = v.rowCount();
            Platform::Memory::useLargePages(true);
        };
    };
    pair(s, scenario, firstSort(true), firstSort(false), Goal::ratio(1.0, kLargeRegister));
}

} // namespace

void registerReadingScenarios(const std::shared_ptr<Subject> &s)
{
    // The window's view, opened again after another program changed the
    // register (so the rows are read, not reordered), against the raw
    // engine reading every value of the same rows.
    const QString open = QStringLiteral("open «select *from BD»");
    add(s, open, "ours", [](benchmark::State &state, Subject &subject) {
        timeWholeOpens(state, subject, subject.openView());
    });
    // The memory an open takes when nothing of an earlier view is left to
    // reuse, as at start-up: once, on a view of its own.
    add(s, open, "memory", [](benchmark::State &state, Subject &subject) {
        for (auto _ : state) {
            subject.release();
            Memory::trim();
            const bool peakKnown = Memory::resetPeak();
            const double before = double(Memory::residentBytes());
            RecordView &fresh = subject.openView();
            const double after = double(peakKnown ? Memory::peakBytes() : Memory::residentBytes());
            if (!peakKnown)
                state.counters["peak_unknown"] = 1;
            state.counters["peak_bytes"] = std::max(0.0, after - before);
            state.counters["text_bytes"] = double(fresh.snapshot()->textBytes());
            state.counters["held_bytes"] = double(fresh.snapshot()->memoryBytes());
            state.counters["rows"] = fresh.rowCount();
        }
    })->Iterations(1);
    add(s, open, "baseline", [](benchmark::State &state, Subject &subject) {
        RawClient &raw = subject.raw();
        const QByteArray sql = raw.statement(kEveryPupil);
        double peak = 0;
        for (auto _ : state)
            peak = std::max(peak, peakGrowth(state, [&] { benchmark::DoNotOptimize(raw.readAll(sql)); }));
        state.counters["peak_bytes"] = peak;
    });
    Scenario sc;
    sc.subject = s;
    sc.name = open;
    sc.goal = Goal::ratio(1.2, kLargeRegister);
    sc.shown = open + QStringLiteral(" after a change / a full read on one connection");
    sc.reportsOpenMemory = true;
    sc.memoryGoal = Goal::ratio(1.5, kLargeRegister);
    scenarios().push_back(sc);

    if (s->onSqlite())
        registerReadingInParts(s);
    registerLargePages(s);
    registerSorts(s);
    registerSearches(s);
    registerMemoryAcrossSorts(s);
}

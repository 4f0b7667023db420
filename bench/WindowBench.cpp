// The whole program measured: how long the window takes to come up on a
// register, and how long the grid takes to move to a far row and show it.
//
//   PUPIL_BENCH_SIZES=1000,100000,1000000   the register sizes
//   PUPIL_BENCH_STARTUPS=5                  start-ups measured per size
//
// Each start-up is a fresh process of this program (--start-up FILE), timed
// from before it is started until it reports its window painted, so the
// loading of the libraries and Qt's own start count as the user feels them.
// The same start-up without the check and backup the window does for its
// file beside it (--start-up-unchecked FILE) shows what they cost the first
// paint.
//
// The window shows the first rows while the others are still read: the
// first painted rows at each size stand beside the same window at 1,000
// pupils, and the window's whole open (until its last row has come)
// beside the engine's C API reading every value of the same rows, in
// turns in the same run, on SQLite and (PUPIL_TEST_PG_URI) PostgreSQL; on
// SQLite also beside the C API reading on as many connections at once as
// the program does.
//
// The same whole open as a user gets it: pupil-register itself started by
// exec, with the check and backup its window does at open, until it says
// its last row has come (PUPIL_REPORT_LAST_ROW), offscreen and on an X
// server of the benchmark's own (Xvfb, when installed), beside the C API
// on one connection and on as many as the program reads with; the whole
// process's peak RSS then against the register's text.

#include "app/Application.h"
#include "app/Unit1.h"
#include "bench/BenchRegisters.h"
#include "bench/RawClient.h"
#include "bench/RawParts.h"
#include "bench/Memory.h"
#include "bench/Summary.h"
#include "controls/DBGrid.h"
#include "controls/IndicatorHeader.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/schema/RegisterSchema.h"
#include "data/schema/DbError.h"
#include "data/view/RecordView.h"
#include "operations/RegisterGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

constexpr int kMillion = 1000000;
constexpr int kStartupGoalPupils = 100000;

// Sees the grid's rows painted: then the window is shown, not just mapped.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *w) { w->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Shows the window at its stored place and returns once its grid has been
// painted; false when that takes longer than a minute.
bool showAndWait(TForm1 &form)
{
    PaintWatch watch(form.DBGrid1->viewport());
    form.showAtStoredPlace();
    QElapsedTimer guard;
    guard.start();
    while (!(form.windowHandle() && form.windowHandle()->isExposed() && watch.painted)) {
        if (guard.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// In the process being timed: the window on `file`, then the line
// "shown <ms since main> <ms since the window's construction> <peak bytes>"
// once its grid is painted, and "whole <ms since the window's
// construction> <peak bytes>" once every row has come, the window's events
// served meanwhile as the user's would be.
int startUpOnce(const QElapsedTimer &sinceMain, int &argc, char **argv, const QString &file, bool checked)
{
    Application app(argc, argv);
    QElapsedTimer sinceForm;
    sinceForm.start();
    TForm1 form(nullptr, file, checked ? RegisterGuard::AtOpen::CheckAndBackUp : RegisterGuard::AtOpen::Nothing);
    if (!showAndWait(form))
        return 1;
    std::printf("shown %.3f %.3f %zu\n", double(sinceMain.nsecsElapsed()) / 1e6, double(sinceForm.nsecsElapsed()) / 1e6,
                Memory::peakBytes());
    std::fflush(stdout);
    // Waiting for events as the window's own loop does: given a time, Qt
    // drops WaitForMoreEvents and the loop would spin beside the reading.
    while (form.ADOQuery1->isReading())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    std::printf("whole %.3f %zu\n", double(sinceForm.nsecsElapsed()) / 1e6, Memory::peakBytes());
    std::fflush(stdout);
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct StartUps {
    std::vector<double> total, fromMain, fromForm, peak, whole, wholePeak;
};

// Start-ups of the window on the file, the check at open done or left out.
std::optional<StartUps> startUps(int pupils, const QString &file, int samples, bool checked)
{
    StartUps s;
    for (int i = 0; i < samples; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        p.start(QCoreApplication::applicationFilePath(),
                {checked ? QStringLiteral("--start-up") : QStringLiteral("--start-up-unchecked"), file});
        QByteArray line;
        while (!line.contains('\n') && p.waitForReadyRead(60000))
            line += p.readAllStandardOutput();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        while (line.count('\n') < 2 && p.waitForReadyRead(120000))
            line += p.readAllStandardOutput();
        // A process that ended meanwhile may leave its last line unread.
        if (line.count('\n') < 2) {
            p.waitForFinished(120000);
            line += p.readAllStandardOutput();
        }
        const QList<QByteArray> lines = line.split('\n');
        const QList<QByteArray> whole = lines.size() > 1 ? lines[1].trimmed().split(' ') : QList<QByteArray>();
        line = lines.first();
        if (!p.waitForFinished(60000))
            p.kill();
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() != 4 || parts[0] != "shown" || whole.size() != 3 || whole[0] != "whole") {
            std::fprintf(stderr, "start-up on %d pupils failed: %s\n", pupils, line.constData());
            return std::nullopt;
        }
        s.total.push_back(ms);
        s.fromMain.push_back(parts[1].toDouble());
        s.fromForm.push_back(parts[2].toDouble());
        s.peak.push_back(parts[3].toDouble());
        s.whole.push_back(whole[1].toDouble());
        s.wholePeak.push_back(whole[2].toDouble());
    }
    return s;
}

Summary::Row startUp(int pupils, const QString &file, int samples)
{
    Summary::Row row;
    row.pupils = pupils;
    row.engine = QStringLiteral("SQLite");
    row.scenario = QStringLiteral("start-up until the window is shown");
    const std::optional<StartUps> s = startUps(pupils, file, samples, true);
    if (!s)
        return row;
    const std::vector<double> &fromMain = s->fromMain, &fromForm = s->fromForm, &peak = s->peak;
    row.ours = median(s->total);
    row.memory = QStringLiteral("median of %1; from main() %2, from the window's construction %3; peak RSS %4")
                     .arg(samples)
                     .arg(Summary::milliseconds(median(fromMain)), Summary::milliseconds(median(fromForm)),
                          Summary::megabytes(median(peak)));
    Summary::judge(row, Summary::Goal::ms(500, kStartupGoalPupils));
    return row;
}

// The first paint and the whole open with the check and backup at open
// against the same start-up without them, taken in turns so that a busy
// machine weighs on both alike. The register is touched before each
// start-up with them, so that each makes and checks its copy as it does
// after the register changed; the copies go again afterwards.
std::vector<Summary::Row> checkAtOpen(int pupils, const QString &file, int samples)
{
    Summary::Row paint, whole;
    paint.pupils = whole.pupils = pupils;
    paint.engine = whole.engine = QStringLiteral("SQLite");
    paint.scenario = QStringLiteral("first paint with the check at open / without it");
    whole.scenario = QStringLiteral("whole open with the check at open / without it");
    const QString backups = QFileInfo(file).dir().filePath(QStringLiteral("Резервные копии"));
    std::vector<double> with, without, wholeWith, wholeWithout;
    for (int i = 0; i < samples; ++i) {
        QFile touched(file);
        if (touched.open(QIODevice::ReadWrite))
            touched.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
        touched.close();
        const std::optional<StartUps> a = startUps(pupils, file, 1, true);
        QDir(backups).removeRecursively();
        const std::optional<StartUps> b = startUps(pupils, file, 1, false);
        if (!a || !b)
            return {paint, whole};
        with.push_back(a->fromForm.front());
        without.push_back(b->fromForm.front());
        wholeWith.push_back(a->whole.front());
        wholeWithout.push_back(b->whole.front());
    }
    paint.ours = median(with);
    paint.baseline = median(without);
    paint.memory = QStringLiteral("median of %1, from the window's construction, a copy made and checked each time").arg(samples);
    Summary::judge(paint, Summary::Goal::ratio(1.05));
    whole.ours = median(wholeWith);
    whole.baseline = median(wholeWithout);
    whole.memory = QStringLiteral("median of %1, from the window's construction until its last row, a copy made and "
                                  "checked each time")
                       .arg(samples);
    Summary::judge(whole, Summary::Goal::ratio(1.1));
    return {paint, whole};
}

// The first rows painted, from the window's construction, against the same
// window on 1,000 pupils, taken in turns; and how far apart the fresh starts
// lie: the slowest of them against their median.
std::vector<Summary::Row> firstRows(int pupils, const QString &file, const QString &small, int samples)
{
    Summary::Row row, spread;
    row.pupils = spread.pupils = pupils;
    row.engine = spread.engine = QStringLiteral("SQLite");
    row.scenario = QStringLiteral("first rows painted / the same window at 1,000 pupils");
    spread.scenario = QStringLiteral("first rows painted, the slowest of %1 fresh starts / their median").arg(samples);
    std::vector<double> ours, base, peak;
    for (int i = 0; i < samples; ++i) {
        const std::optional<StartUps> a = startUps(pupils, file, 1, true);
        const std::optional<StartUps> b = startUps(1000, small, 1, true);
        if (!a || !b)
            return {row, spread};
        ours.push_back(a->fromForm.front());
        base.push_back(b->fromForm.front());
        peak.push_back(a->peak.front());
    }
    row.ours = median(ours);
    row.baseline = median(base);
    row.memory = QStringLiteral("median of %1, from the window's construction; peak RSS %2")
                     .arg(samples)
                     .arg(Summary::megabytes(median(peak)));
    Summary::judge(row, Summary::Goal::ms(300));
    spread.ours = *std::max_element(ours.begin(), ours.end());
    spread.baseline = median(ours);
    spread.memory = QStringLiteral("from the window's construction; the fastest %1")
                        .arg(Summary::milliseconds(*std::min_element(ours.begin(), ours.end())));
    Summary::judge(spread, Summary::Goal::ms(300));
    return {row, spread};
}

// How long the raw C API takes to read every value of every pupil, once.
double rawRead(RawClient &raw)
{
    const QByteArray sql = raw.statement(QStringLiteral("select * from BD"));
    QElapsedTimer t;
    t.start();
    volatile std::size_t bytes = raw.readAll(sql);
    (void)bytes;
    return double(t.nsecsElapsed()) / 1e6;
}

// The window's whole open, from its construction until its last row has
// come, against the raw C API reading the same rows; in turns.
Summary::Row wholeOpen(int pupils, const QString &engine, const QString &where, RawClient &raw, int samples)
{
    Summary::Row row;
    row.pupils = pupils;
    row.engine = engine;
    row.scenario = QStringLiteral("whole open in the window / the C API reading every value");
    std::vector<double> ours, base, first, peak;
    for (int i = 0; i < samples; ++i) {
        const std::optional<StartUps> a = startUps(pupils, where, 1, false);
        if (!a)
            return row;
        ours.push_back(a->whole.front());
        first.push_back(a->fromForm.front());
        peak.push_back(a->wholePeak.front());
        base.push_back(rawRead(raw));
    }
    row.ours = median(ours);
    row.baseline = median(base);
    row.memory = QStringLiteral("median of %1, from the window's construction, check at open left out; first rows "
                                "painted after %2; peak RSS %3")
                     .arg(samples)
                     .arg(Summary::milliseconds(median(first)), Summary::megabytes(median(peak)));
    Summary::judge(row, Summary::Goal::ratio(1.2, kMillion));
    return row;
}

// The same whole open against the C API reading the register on as many
// connections at once as the program reads it in parts; in turns.
Summary::Row wholeOpenInParts(int pupils, const QString &file, int samples)
{
    Summary::Row row;
    row.pupils = pupils;
    row.engine = QStringLiteral("SQLite");
    const unsigned parts = SqliteEngine::partsOnThisMachine();
    row.scenario = QStringLiteral("whole open in the window / the C API reading on %1 connections at once").arg(parts);
    std::vector<double> ours, base;
    for (int i = 0; i < samples; ++i) {
        const std::optional<StartUps> a = startUps(pupils, file, 1, false);
        if (!a)
            return row;
        ours.push_back(a->whole.front());
        base.push_back(rawReadInParts(file, parts));
    }
    row.ours = median(ours);
    row.baseline = median(base);
    row.memory = QStringLiteral("median of %1, from the window's construction, check at open left out").arg(samples);
    return row;
}

// The program itself as its user starts it: pupil-register, a fresh process
// started by exec in a folder holding its register under its own name (or
// given a server's with --database), with the check and backup its window
// does at open, timed from before the start until it says its last row has
// come (PUPIL_REPORT_LAST_ROW), on the platform named: "offscreen", or
// "xcb" on the X server `display`.
struct ProgramOpen {
    double whole = 0; // ms from before the start until the last row came
    double peak = 0;  // the whole process's peak RSS by then, in bytes
};

qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The process's peak resident memory so far, as the kernel counts it.
double peakOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024.0;
    return 0;
}

// The folder the program is started in, holding an SQLite register as
// «База.mdb», the benchmark's file by a second name (none for a server's
// register); a home of its own, so that the window neither reads nor keeps
// the settings of whoever runs the benchmark.
struct ProgramPlace {
    QTemporaryDir dir{BenchRegisters::dataFolder() + QStringLiteral("/program-XXXXXX")};
    QString file;
    QString home;

    explicit ProgramPlace(const QString &registerFile)
    {
        if (!dir.isValid() || !QDir().mkpath(dir.filePath(QStringLiteral("home"))))
            return;
        if (!registerFile.isEmpty()) {
            const QString named = dir.filePath(QStringLiteral("База.mdb"));
            if (::link(QFile::encodeName(registerFile).constData(), QFile::encodeName(named).constData()) != 0)
                return;
            file = named;
        }
        home = dir.filePath(QStringLiteral("home"));
    }
    bool isValid() const { return !home.isEmpty(); }
};

std::optional<ProgramOpen> programOpen(const ProgramPlace &place, const QStringList &arguments,
                                       const QString &platform, const QString &display)
{
    if (!place.file.isEmpty()) {
        // Changed since its last backup, as a register in use is: the
        // window makes and checks a copy of it at open.
        QFile touched(place.file);
        if (touched.open(QIODevice::ReadWrite))
            touched.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PUPIL_REPORT_LAST_ROW"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("HOME"), place.home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(place.dir.path());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setReadChannel(QProcess::StandardError);
    const qint64 started = steadyNanoseconds();
    p.start(QStringLiteral(PUPIL_REGISTER_EXE), arguments);
    QByteArray said;
    std::optional<ProgramOpen> open;
    while (!open && p.waitForReadyRead(180000)) {
        said += p.readAllStandardError();
        const qsizetype at = said.indexOf("last row ");
        const qsizetype end = at < 0 ? -1 : said.indexOf('\n', at);
        if (end > at)
            open = ProgramOpen{double(said.mid(at + 9, end - at - 9).toLongLong() - started) / 1e6,
                               peakOf(p.processId())};
    }
    // Ended by SIGTERM, as the desktop ends it; what it does after its last
    // row (the check and backup of its file) is left unfinished.
    p.terminate();
    if (!p.waitForFinished(60000))
        p.kill();
    p.waitForFinished(10000);
    QDir(place.dir.filePath(QStringLiteral("Резервные копии"))).removeRecursively();
    if (!open)
        std::fprintf(stderr, "pupil-register %s on %s: no last row: %s\n", qPrintable(arguments.join(u' ')),
                     qPrintable(platform), said.constData());
    return open;
}

// An X server of the benchmark's own (Xvfb), for as long as this lives;
// no display when Xvfb is not installed or does not start.
class XServer {
public:
    XServer()
    {
        x_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1400x1000x24")});
        QByteArray number;
        while (!number.contains('\n') && x_.waitForReadyRead(10000))
            number += x_.readAllStandardOutput();
        if (number.contains('\n'))
            display_ = u':' + QString::fromLatin1(number.trimmed());
        else
            std::fprintf(stderr, "no X server (Xvfb): the program's open is measured offscreen only\n");
    }
    ~XServer()
    {
        x_.terminate();
        x_.waitForFinished(10000);
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    QString display() const { return display_; }

private:
    QProcess x_;
    QString display_;
};

// The bytes of every value of the register as text (a NULL none), summed
// by the engine: what the pupils are before any program holds them.
double textBytes(RawClient &raw, bool onFile)
{
    QStringList sums;
    for (const RegisterSchema::Column &c : RegisterSchema::columns()) {
        const QString column = RegisterSchema::quoteIdentifier(c.name);
        sums << (onFile ? QStringLiteral("total(length(cast(%1 as blob)))").arg(column)
                        : QStringLiteral("coalesce(sum(octet_length(%1::text)), 0)").arg(column));
    }
    return raw.firstValue(raw.statement(QStringLiteral("select ") + sums.join(QStringLiteral(" + ")) +
                                        QStringLiteral(" from BD")))
        .toDouble();
}

// The whole open of pupil-register started afresh, on each platform, in
// turns with the C API reading the same rows on one connection and, on
// SQLite, on as many connections at once as the program reads in parts;
// and its peak against the register's text.
std::vector<Summary::Row> programOpens(int pupils, const QString &engine, const QString &where, RawClient &raw,
                                       const QString &display, int samples)
{
    const bool onFile = engine == QLatin1String("SQLite");
    const unsigned parts = onFile ? SqliteEngine::partsOnThisMachine() : 1;
    struct Platform {
        QString name, label, display;
    };
    std::vector<Platform> platforms = {{QStringLiteral("offscreen"), QStringLiteral("offscreen"), {}}};
    if (!display.isEmpty())
        platforms.push_back({QStringLiteral("xcb"), QStringLiteral("on an X server"), display});
    const ProgramPlace place(onFile ? where : QString());
    if (!place.isValid()) {
        std::fprintf(stderr, "no folder for pupil-register on %d pupils\n", pupils);
        return {};
    }
    const QStringList arguments = onFile ? QStringList() : QStringList{QStringLiteral("--database"), where};
    const double text = textBytes(raw, onFile);
    std::vector<std::vector<double>> whole(platforms.size()), peak(platforms.size());
    std::vector<double> one, many;
    for (int i = 0; i < samples; ++i) {
        for (std::size_t k = 0; k < platforms.size(); ++k) {
            const std::optional<ProgramOpen> o = programOpen(place, arguments, platforms[k].name, platforms[k].display);
            if (!o)
                return {};
            whole[k].push_back(o->whole);
            peak[k].push_back(o->peak);
        }
        one.push_back(rawRead(raw));
        if (parts > 1)
            many.push_back(rawReadInParts(where, parts));
    }
    std::vector<Summary::Row> rows;
    const QString started = onFile ? QStringLiteral("pupil-register started afresh, %1")
                                   : QStringLiteral("pupil-register --database started afresh, %1");
    const QString program = started + (onFile ? QStringLiteral(", whole open with its check") : QStringLiteral(", whole open"));
    for (std::size_t k = 0; k < platforms.size(); ++k) {
        const QString name = program.arg(platforms[k].label);
        const QString note = QStringLiteral("median of %1, from before exec until it reports its last row")
                                 .arg(samples);
        if (parts > 1) {
            Summary::Row r;
            r.pupils = pupils;
            r.engine = engine;
            r.scenario = name + QStringLiteral(" / the C API reading on %1 connections at once").arg(parts);
            r.ours = median(whole[k]);
            r.baseline = median(many);
            r.memory = note;
            rows.push_back(r);
        }
        Summary::Row r;
        r.pupils = pupils;
        r.engine = engine;
        r.scenario = name + QStringLiteral(" / the C API reading on one connection");
        r.ours = median(whole[k]);
        r.baseline = median(one);
        r.memory = note;
        rows.push_back(r);
        Summary::Row m;
        m.pupils = pupils;
        m.engine = engine;
        m.unit = Summary::Row::Unit::Bytes;
        m.scenario = QStringLiteral("peak RSS of ") + started.arg(platforms[k].label) +
                     QStringLiteral(", at its last row / the register's text");
        m.ours = median(peak[k]);
        m.baseline = text;
        m.memory = QStringLiteral("median of %1; the whole process (libraries, Qt, the window and the rows); the "
                                  "text: every value's bytes, summed by the engine")
                       .arg(samples);
        rows.push_back(m);
    }
    return rows;
}

// Far rows in an order that jumps across the whole register, both ends
// included; the same every run.
std::vector<int> farRows(int pupils)
{
    std::vector<int> rows = {pupils - 1, 0, pupils / 2, pupils - 2, 1};
    std::uint64_t x = 88172645463325252ull;
    while (rows.size() < 25) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        rows.push_back(int(x % std::uint64_t(pupils)));
    }
    return rows;
}

Summary::Row gridMove(int pupils, const QString &file)
{
    Summary::Row row;
    row.pupils = pupils;
    row.engine = QStringLiteral("SQLite");
    row.scenario = QStringLiteral("grid moves to a far row and repaints");
    TForm1 form(nullptr, file);
    if (!showAndWait(form))
        return row;
    // Every row, for the far ones to be there.
    form.ADOQuery1->finishReading();
    DBGrid *grid = form.DBGrid1;
    QAbstractItemModel *model = grid->model();
    std::vector<double> moves, settled;
    for (int target : farRows(pupils)) {
        QElapsedTimer t;
        t.start();
        const QModelIndex index = model->index(target, 1);
        grid->setCurrentIndex(index);
        grid->scrollTo(index);
        grid->viewport()->repaint();
        grid->indicator()->viewport()->repaint();
        moves.push_back(double(t.nsecsElapsed()) / 1e6);
        // What the move left queued (the bound fields of the pages, the
        // rest of the window) belongs to the same frame.
        QCoreApplication::processEvents();
        settled.push_back(double(t.nsecsElapsed()) / 1e6);
        if (grid->currentIndex().row() != target) {
            std::fprintf(stderr, "the grid did not move to row %d\n", target);
            return row;
        }
    }
    row.ours = *std::max_element(moves.begin(), moves.end());
    row.memory = QStringLiteral("slowest of %1 moves; median %2; slowest with the rest of the window %3")
                     .arg(moves.size())
                     .arg(Summary::milliseconds(median(moves)),
                          Summary::milliseconds(*std::max_element(settled.begin(), settled.end())));
    Summary::judge(row, Summary::Goal::ms(16, kMillion, true));
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && qstrcmp(argv[1], "--start-up") == 0)
        return startUpOnce(sinceMain, argc, argv, QString::fromLocal8Bit(argv[2]), true);
    if (argc == 3 && qstrcmp(argv[1], "--start-up-unchecked") == 0)
        return startUpOnce(sinceMain, argc, argv, QString::fromLocal8Bit(argv[2]), false);

    Application app(argc, argv);
    const int startups = qEnvironmentVariableIsSet("PUPIL_BENCH_STARTUPS")
                             ? std::max(1, qEnvironmentVariableIntValue("PUPIL_BENCH_STARTUPS"))
                             : 5;
    std::vector<Summary::Row> rows;
    bool failed = false;
    QString small;
    try {
        small = BenchRegisters::sqlite(1000);
    } catch (const DbError &e) {
        std::fprintf(stderr, "no register of 1000 pupils: %s\n", e.text().toUtf8().constData());
        return 1;
    }
    const bool onServer = !BenchRegisters::postgresServer().isEmpty();
    const XServer x;
    for (int n : BenchRegisters::sizes()) {
        QString file;
        try {
            file = BenchRegisters::sqlite(n);
        } catch (const DbError &e) {
            std::fprintf(stderr, "no register of %d pupils: %s\n", n, e.text().toUtf8().constData());
            failed = true;
            continue;
        }
        std::vector<Summary::Row> measured = {startUp(n, file, startups)};
        for (const Summary::Row &r : checkAtOpen(n, file, startups))
            measured.push_back(r);
        for (const Summary::Row &r : firstRows(n, file, small, startups))
            measured.push_back(r);
        measured.push_back(wholeOpen(n, QStringLiteral("SQLite"), file, *rawSqlite(file), startups));
        if (SqliteEngine::partsOnThisMachine() > 1)
            measured.push_back(wholeOpenInParts(n, file, startups));
        if (onServer) {
            try {
                const QString uri = BenchRegisters::postgres(n);
                measured.push_back(wholeOpen(n, QStringLiteral("PostgreSQL"), uri, *rawPostgres(uri), startups));
            } catch (const DbError &e) {
                std::fprintf(stderr, "no register of %d pupils on the server: %s\n", n, e.text().toUtf8().constData());
                failed = true;
            }
        }
        for (const Summary::Row &r : programOpens(n, QStringLiteral("SQLite"), file, *rawSqlite(file), x.display(),
                                                  startups))
            measured.push_back(r);
        if (onServer) {
            try {
                const QString uri = BenchRegisters::postgres(n);
                for (const Summary::Row &r :
                     programOpens(n, QStringLiteral("PostgreSQL"), uri, *rawPostgres(uri), x.display(), startups))
                    measured.push_back(r);
            } catch (const DbError &e) {
                std::fprintf(stderr, "no register of %d pupils on the server: %s\n", n, e.text().toUtf8().constData());
                failed = true;
            }
        }
        measured.push_back(gridMove(n, file));
        for (const Summary::Row &r : measured) {
            failed = failed || !r.ours;
            rows.push_back(r);
            std::fprintf(stderr, "%d pupils: %s %s done\n", n, r.engine.toUtf8().constData(),
                         r.scenario.toUtf8().constData());
        }
    }
    Summary::printHeader(stdout);
    for (const Summary::Row &r : rows)
        Summary::printRow(stdout, r);
    return failed ? 1 : 0;
}

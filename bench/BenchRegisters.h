#pragma once

#include <QString>
#include <vector>

// The registers the measurements run on: N made-up pupils from
// PupilGenerator (seed 1), built once and kept, so a run spends its time
// measuring rather than generating. A kept register is reused only while
// it was made by a program whose empty register looks the same (tables,
// indexes, collations), so a change of schema builds it anew.
namespace BenchRegisters {

// The sizes to measure: PUPIL_BENCH_SIZES ("1000,100000", or up to
// "…,10000000" for ten million pupils), by default 1,000, 100,000 and
// 1,000,000.
std::vector<int> sizes();

// The folder the SQLite registers are kept in: PUPIL_BENCH_DATA, or the
// bench-data folder of the build.
QString dataFolder();

// The path of an SQLite register of n pupils, built when missing. Its file
// is read once, so the first measurement does not pay for the disk.
// Throws DbError.
QString sqlite(int n);

// The server named by PUPIL_TEST_PG_URI, empty when none is.
QString postgresServer();
// The URI of a database on that server holding a register of n pupils,
// built when missing. Throws DbError.
QString postgres(int n);
// The URI of a database of that name on that server, made when missing.
QString postgresDatabase(const QString &name);

} // namespace BenchRegisters

#!/usr/bin/env bash
# Measures the register against the engines it stands on and prints the
# table of figures: a Release build, registers of 1,000, 100,000 and
# 1,000,000 pupils (built once in build-bench/bench-data and reused), on
# SQLite and, on a throw-away server unless PUPIL_TEST_PG_URI names one,
# on PostgreSQL.
#   PUPIL_BENCH_SIZES=1000,100000   other sizes
#   PUPIL_BENCH_STARTUPS=5          start-ups timed per size
#   PUPIL_BENCH_REPETITIONS=3       runs at a million pupils (the median counts)
# Further arguments go to pupil-bench (--benchmark_filter=…,
# --benchmark_min_time=…). The table is also left in
# build-bench/bench-results/table.md, the full logs beside it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
results="$build/bench-results"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPUPIL_BUILD_BENCH=ON -DPUPIL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target pupil-bench pupil-bench-window pupil-register

if [ -z "${PUPIL_TEST_PG_URI:-}" ] && ls -d /usr/lib/postgresql/*/bin >/dev/null 2>&1; then
  pgdir="$(mktemp -d -t pupil-register-bench-pg.XXXXXX)"
  chmod 755 "$pgdir"
  cleanup() { bash "$root/scripts/pg-test-server.sh" stop "$pgdir/server"; rm -rf "$pgdir"; }
  trap cleanup EXIT
  eval "$(bash "$root/scripts/pg-test-server.sh" start "$pgdir/server")"
fi

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
mkdir -p "$results"
status=0
"$build/bench/pupil-bench" "$@" 2>&1 | tee "$results/data.log" || status=1
"$build/bench/pupil-bench-window" 2>&1 | tee "$results/window.log" || status=1

{
  sed -n '/^| N |/{p;n;p;q;}' "$results/data.log" "$results/window.log"
  for log in "$results/data.log" "$results/window.log"; do
    grep '^| ' "$log" | grep -v -e '^| N |' -e '^| ---' || true
  done
} >"$results/table.md"
echo
echo "Figures of $(date -u +%Y-%m-%d), $(nproc) processors ($results/table.md):"
echo
cat "$results/table.md"
exit "$status"

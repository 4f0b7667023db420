#!/usr/bin/env bash
# Installs what is missing, starts a throw-away PostgreSQL server, then
# builds and runs every test twice: a plain build, and one under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"

# The server the PostgreSQL tests run against, on a free loopback port.
pgdir="$(mktemp -d -t pupil-register-pg.XXXXXX)"
chmod 755 "$pgdir"
cleanup() { bash "$root/scripts/pg-test-server.sh" stop "$pgdir/server"; rm -rf "$pgdir"; }
trap cleanup EXIT
eval "$(bash "$root/scripts/pg-test-server.sh" start "$pgdir/server")"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300
}

# First the benchmarks once, at a small size and briefly, so that they keep
# building and running; figures of this size and length mean nothing.
PUPIL_BENCH_SIZES=1000 PUPIL_BENCH_STARTUPS=1 bash "$root/scripts/bench.sh" --benchmark_min_time=0.01

run_suite "$root/build-tests" -DCMAKE_BUILD_TYPE=Debug
run_suite "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DPUPIL_SANITIZE=ON


#!/usr/bin/env bash
# Benchmark, not a test: the C++ clock engine's rate beside the front end's TypeScript
# engine, on the same workload (10,000 requests x 5 events, the built-in pack, a tenant
# calendar). Usage: service/bench/clock-bench.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -n "${LEDGROVE_CLOCK_BENCH_BIN:-}" ]; then
  bin=$LEDGROVE_CLOCK_BENCH_BIN
else
  [ -f build/release/build.ninja ] || { echo "configure the release build first (make shell), or set LEDGROVE_CLOCK_BENCH_BIN" >&2; exit 2; }
  cmake --build build/release --target ledgrove_deadlines_clock_bench
  bin=build/release/service/deadlines/ledgrove_deadlines_clock_bench
fi
"$bin"
echo
echo "TypeScript engine (the anchor):"
npm --prefix web run --silent bench:clock

#!/usr/bin/env bash
# Benchmark, not a test: the deadline sweep's CPU per pass and the peak resident memory
# with 10,000 and 100,000 open requests (each with a work order; one in a hundred falls
# due within the week), then at 100,000 with a tenth of them overdue; beside them, what a
# new request number's counter step and reference look-up cost at each size.
# Usage: service/bench/sweep-bench.sh [N...]
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f build/release/build.ninja ] || { echo "configure the release build first (make shell)" >&2; exit 2; }
cmake --build build/release --target ledgrove_sweep_bench
bin=build/release/service/ledgrove_sweep_bench
if [ $# -gt 0 ]; then
  for n in "$@"; do "$bin" "$n"; done
else
  "$bin" 1000
  "$bin" 10000
  "$bin" 100000
  "$bin" 100000 10
fi

#!/usr/bin/env bash
# Benchmark, not a test: the slowest steps of the last build of a build directory (wall
# seconds from ninja's log; a step run by a later build replaces its earlier time).
# Usage: scripts/build-times.sh [build dir, default build/release] [how many, default 15]
set -euo pipefail
cd "$(dirname "$0")/.."
log="${1:-build/release}/.ninja_log"
[ -f "$log" ] || { echo "no $log: build first" >&2; exit 2; }
awk -F'\t' 'NR > 1 && $4 ~ /\.o$/ { took[$4] = ($2 - $1) / 1000 } END { for (f in took) printf "%8.1f s  %s\n", took[f], f }' "$log" |
  sort -rn | head -n "${2:-15}"

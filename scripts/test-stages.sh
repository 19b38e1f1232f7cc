#!/usr/bin/env bash
# `make test`: every build and suite in order, each a make target of its own, then how
# long each took, so a stage that grew slower is seen the day it does. Stops at the
# first stage that fails, and still prints the table up to it.
# Usage: scripts/test-stages.sh [make] stage...
set -uo pipefail
cd "$(dirname "$0")/.."
make_cmd="${MAKE:-make}"

names=()
took=()
results=()
started_all=$EPOCHREALTIME

since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'; }

report() {
  local total
  total=$(since "$started_all")
  echo
  echo "stage                 seconds  result"
  for i in "${!names[@]}"; do
    printf '%-20s %8.1f  %s\n' "${names[$i]}" "${took[$i]}" "${results[$i]}"
  done
  printf '%-20s %8.1f  (%s cores)\n' "all" "$total" "$(nproc)"
}

for stage in "$@"; do
  start=$EPOCHREALTIME
  "$make_cmd" --no-print-directory "$stage"
  rc=$?
  names+=("$stage")
  took+=("$(since "$start")")
  if [ $rc -ne 0 ]; then
    results+=("failed")
    report
    exit $rc
  fi
  results+=("ok")
done
report

#!/usr/bin/env bash
# `make test`: every build and suite, each a make target of its own, then how long each
# took, so a stage that grew slower is seen the day it does.
#
# Usage: scripts/test-stages.sh stage... [--beside stage... --] stage...
# Stages run in order. Stages between --beside and -- run in a second lane, at a lower
# priority, beside the stages after them: the browser and window tests spend much of their
# time waiting on pages, and a build beside them takes up what they leave. The lane's
# output goes to a log, shown if it fails. The first failing stage ends the run; the table
# is printed either way.
set -uo pipefail
cd "$(dirname "$0")/.."
make_cmd="${MAKE:-make}"
records=$(mktemp -d)
trap 'rm -rf "$records"' EXIT
started_all=$EPOCHREALTIME

since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'; }
# Sets cpu to the CPU seconds (user and system) of this shell's finished children so far.
# Read in this shell, not in a pipe or $( ): a subshell counts only its own children.
cpu_so_far() {
  local f="$records/times.$BASHPID"
  times >"$f"
  cpu=$(tail -n 1 "$f" | awk '{ t = 0; for (i = 1; i <= NF; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } print t }')
}

# Runs one stage, appending "<lane> <name> <seconds> <cpu seconds> <ok|failed>" to the record.
# The stage runs in a subshell of its own, whose `times` counts its processes only: in the
# front lane's shell it would also count the lane beside once that lane has ended.
stage() {
  local lane=$1 name=$2 start rc
  start=$EPOCHREALTIME
  (
    "$make_cmd" --no-print-directory "$name"
    rc=$?
    cpu_so_far
    echo "$cpu" >"$records/cpu.$lane"
    exit $rc
  )
  rc=$?
  printf '%s %s %s %s %s\n' "$lane" "$name" "$(since "$start")" "$(cat "$records/cpu.$lane")" \
    "$([ $rc -eq 0 ] && echo ok || echo failed)" >>"$records/table"
  return $rc
}

report() {
  echo
  echo "stage                 seconds  cpu-seconds  result"
  [ -f "$records/table" ] && while read -r lane name took cpu result; do
    printf '%-20s %8.1f  %11.1f  %s%s\n' "$name" "$took" "$cpu" "$result" "$([ "$lane" = beside ] && echo "  (beside)")"
  done <"$records/table"
  printf '%-20s %8.1f  (%s cores)\n' "all" "$(since "$started_all")" "$(nproc)"
}

lane_pid=""
finish() {
  local rc=$1
  if [ -n "$lane_pid" ]; then
    if [ "$rc" -ne 0 ]; then
      kill -- -"$lane_pid" 2>/dev/null || kill "$lane_pid" 2>/dev/null
      wait "$lane_pid" 2>/dev/null
    else
      echo "waiting for the stages beside: $(tr '\n' ' ' <"$records/beside-stages")"
      wait "$lane_pid"
      local lane_rc=$?
      if [ $lane_rc -ne 0 ]; then
        echo "a stage beside failed; its output:"
        cat "$records/beside.log"
        rc=$lane_rc
      fi
    fi
  fi
  report
  exit "$rc"
}

while [ $# -gt 0 ]; do
  if [ "$1" = "--beside" ]; then
    shift
    beside=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do beside+=("$1"); shift; done
    shift
    printf '%s\n' "${beside[@]}" >"$records/beside-stages"
    # its own process group, so a failure in front stops all of it
    set -m
    export -f since cpu_so_far stage
    export make_cmd records
    (
      for s in "${beside[@]}"; do
        nice -n 10 bash -c 'stage beside "$1"' _ "$s" || exit 1
      done
    ) >"$records/beside.log" 2>&1 &
    lane_pid=$!
    set +m
    continue
  fi
  stage front "$1" || finish 1
  shift
done
finish 0

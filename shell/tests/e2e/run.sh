#!/usr/bin/env bash
# The shell's WebDriver tests: each file under a display and a bus of its own, several
# files at once. A file's output is shown when it fails, and a line for each file passed.
# Usage: shell/tests/e2e/run.sh [files at once, default: one a core]
set -uo pipefail
cd "$(dirname "$0")/../../.."
jobs="${1:-$(nproc)}"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_one() {
  local file=$1 logs=$2 name start
  name=$(basename "$file" .test.mjs)
  start=$EPOCHREALTIME
  # A hang still ends, and a file whose processes outlive it is stopped.
  if timeout --kill-after=10 900 ./scripts/with-own-display.sh node --test --test-timeout=600000 "$file" \
      >"$logs/$name.log" 2>&1; then
    printf 'ok    %-20s %6.1f s\n' "$name" "$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')"
  else
    printf 'FAIL  %s\n' "$name"
    cat "$logs/$name.log"
    return 1
  fi
}
export -f run_one

printf '%s\n' shell/tests/e2e/*.test.mjs | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$logs"

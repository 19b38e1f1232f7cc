#!/usr/bin/env bash
# The formatters and the linter over the sources: clang-format for the service's and the
# shell's C++, prettier and eslint for the TypeScript and the node scripts.
# Usage: scripts/lint.sh        fails on a file a formatter would change or a lint finding
#        scripts/lint.sh fix    rewrites the files the formatters would change
# The three checks run side by side; a failing one's output is shown.
set -uo pipefail
cd "$(dirname "$0")/.."
mode=${1:-check}
bin=web/node_modules/.bin
jobs=$(nproc)

# Tracked files and new ones not yet added (never ignored ones), that are there.
sources() {
  git ls-files -z --cached --others --exclude-standard --deduplicate -- "$@" |
    while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done
}
cpp() { sources 'service/*.cpp' 'service/*.h' 'shell/*.cpp' 'shell/*.h'; }
scripts() { sources '*.ts' '*.tsx' '*.mjs' '*.js'; }

if [ "$mode" = fix ]; then
  set -e
  cpp | xargs -0 -r -P "$jobs" -n 25 clang-format -i
  scripts | xargs -0 -r "$bin/prettier" --write --log-level warn
  exit 0
fi
[ "$mode" = check ] || { echo "usage: $0 [fix]" >&2; exit 2; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
cpp | xargs -0 -r -P "$jobs" -n 25 clang-format --dry-run --Werror >"$logs/clang-format" 2>&1 &
clang_pid=$!
scripts | xargs -0 -r "$bin/prettier" --check --log-level warn >"$logs/prettier" 2>&1 &
prettier_pid=$!
scripts | xargs -0 -r "$bin/eslint" --config web/eslint.config.js --no-warn-ignored --max-warnings 0 >"$logs/eslint" 2>&1 &
eslint_pid=$!

failed=0
for check in clang-format:$clang_pid prettier:$prettier_pid eslint:$eslint_pid; do
  name=${check%%:*}
  if ! wait "${check#*:}"; then
    failed=1
    echo "$name found:"
    cat "$logs/$name"
  fi
done
[ $failed -eq 0 ] || echo "make format rewrites what the formatters found; lint findings are fixed by hand"
exit $failed

#!/usr/bin/env bash
# Benchmark, not a test: starts the service on a scratch data directory, uploads one
# request's worth of text files (default 200 of about 100 KB, every tenth naming the
# person searched for) and prints the latency of searching them for a phrase.
# Usage: service/bench/search-bench.sh [files] [kilobytes per file] [searches]
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${LEDGROVE_SERVICE_BIN:-build/release/service/ledgrove-service}"
[ -x "$bin" ] || { echo "build the service first (make shell), or set LEDGROVE_SERVICE_BIN" >&2; exit 2; }
data="$(mktemp -d)"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$data"; }
trap cleanup EXIT
"$bin" tenant add --data "$data" --slug bench --name Bench >/dev/null
request="$("$bin" insert-row --data "$data" --tenant bench --model Request --json '{"status":"assembling"}')"
coproc SERVICE { exec "$bin" serve --data "$data" --port 0; }
pid=$SERVICE_PID
read -r -t 30 line <&"${SERVICE[0]}"
url="${line#ready }"
token="$("$bin" mint-token --data "$data" --tenant bench --sub bench-user --roles rao,reviewer)"
node service/bench/search-bench.mjs "$url" "$data/tls/ca.pem" "$token" "$request" "${1:-200}" "${2:-100}" "${3:-50}"

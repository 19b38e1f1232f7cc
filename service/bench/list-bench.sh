#!/usr/bin/env bash
# Benchmark, not a test: starts the service on a scratch data directory, seeds 500
# rows and prints requests/s and p50/p99 latency of a typical list query, then the same
# query sent open loop at 200 a second: latency from each scheduled send, and the
# service's CPU time per request. Then the same for the anchor, a graphql-js server over
# the same rows in memory (`graphql` from npm, installed into a scratch folder), and both
# side by side.
# Usage: service/bench/list-bench.sh [requests] [connections]
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${LEDGROVE_SERVICE_BIN:-build/release/service/ledgrove-service}"
[ -x "$bin" ] || { echo "build the service first (make shell), or set LEDGROVE_SERVICE_BIN" >&2; exit 2; }
data="$(mktemp -d)"
anchor="$(mktemp -d)"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$data" "$anchor"; }
trap cleanup EXIT
npm install --prefix "$anchor" --no-save --no-audit --no-fund --silent graphql@16 >/dev/null
"$bin" add-tenant --data "$data" --id bench >/dev/null
# the 500 rows, written straight to the store before it serves
node -e 'for (let i = 0; i < 500; i++) console.log(JSON.stringify({ title: `entry ${i}`, body: "x".repeat(200), category: "fee", active: true, order: i }))' >"$data/rows.jsonl"
[ "$("$bin" insert-row --data "$data" --tenant bench --model CannedResponse --jsonl "$data/rows.jsonl")" = 500 ] ||
  { echo "seeding the 500 rows failed" >&2; exit 1; }
coproc SERVICE { exec "$bin" serve --data "$data" --port 0; }
pid=$SERVICE_PID
read -r -t 30 line <&"${SERVICE[0]}"
url="${line#ready }"
token="$("$bin" mint-token --data "$data" --tenant bench --sub bench-user)"
node service/bench/list-bench.mjs "$url" "$data/tls/ca.pem" "$token" "${1:-2000}" "${2:-8}" "$pid" "$anchor"

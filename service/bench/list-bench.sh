#!/usr/bin/env bash
# Benchmark, not a test: starts the service on a scratch data directory, seeds 2,000
# requests and prints requests/s and p50/p99 latency of the request log's list query, then the same
# query sent open loop at 200 a second: latency from each scheduled send, and the
# service's CPU time per request. Then the same for the anchor, a graphql-js server over
# the same rows in memory that checks the same access token (`graphql` from npm, installed
# into a scratch folder), and both side by side.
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
# the 2,000 requests, written straight to the store before it serves
node -e '
const channels = ["email", "portal", "paper", "phone"], statuses = ["intake", "routed", "assembling", "responded", "closed"];
for (let i = 0; i < 2000; i++) {
  const day = String(1 + (i % 28)).padStart(2, "0");
  console.log(JSON.stringify({ displayId: `REQ-2026-${String(i + 1).padStart(4, "0")}`, status: statuses[i % 5],
    requesterName: `Requester ${i}`, requesterEmail: `requester${i}@example.org`, channel: channels[i % 4],
    arrivalAt: `2026-11-${day}T14:00:00Z`, initialResponseDue: `2026-12-${day}`, assignedRao: "bench-user",
    sourceText: "All inspection reports for 12 Main Street, 2019 to date.", clockStateJson: "{\"clockState\":\"running\"}" }));
}' >"$data/rows.jsonl"
[ "$("$bin" insert-row --data "$data" --tenant bench --model Request --jsonl "$data/rows.jsonl")" = 2000 ] ||
  { echo "seeding the 2,000 requests failed" >&2; exit 1; }
coproc SERVICE { exec "$bin" serve --data "$data" --port 0; }
pid=$SERVICE_PID
read -r -t 30 line <&"${SERVICE[0]}"
url="${line#ready }"
token="$("$bin" mint-token --data "$data" --tenant bench --sub bench-user --groups rao --roles rao)"
node service/bench/list-bench.mjs "$url" "$data/tls/ca.pem" "$token" "${1:-2000}" "${2:-8}" "$pid" "$anchor" \
  "$data/keys/token-signing-key.pem"

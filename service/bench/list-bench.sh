#!/usr/bin/env bash
# Benchmark, not a test: starts the service on a scratch data directory, seeds 2,000
# requests and prints requests/s and p50/p99 latency of the request log's list query, then the same
# query sent open loop at 200 a second: latency from each scheduled send, and the
# service's CPU time per request. Then the same for the anchor, a graphql-js server over
# the same rows in memory that checks the same access token (`graphql` from npm, installed
# into a scratch folder), and both side by side. The service binary: LEDGROVE_SERVICE_BIN or
# the release build's.
# Usage: service/bench/list-bench.sh [requests] [connections]
set -euo pipefail
cd "$(dirname "$0")/../.."
anchor="$(mktemp -d)"
trap 'rm -rf "$anchor"' EXIT
npm install --prefix "$anchor" --no-save --no-audit --no-fund --silent graphql@16 >/dev/null
node service/bench/list-bench.mjs "${1:-2000}" "${2:-8}" "$anchor"

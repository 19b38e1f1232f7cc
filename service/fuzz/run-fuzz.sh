#!/usr/bin/env bash
# Builds the GraphQL parser fuzz target with clang and libFuzzer and runs it for a
# bounded time (default 60 s). Usage: service/fuzz/run-fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
build=build/svc-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDGROVE_SERVICE_FUZZ=ON >/dev/null
cmake --build "$build" --target ledgrove_gql_fuzz
corpus="$build/fuzz-corpus"
mkdir -p "$corpus" "$build/fuzz-findings"
cp -n service/fuzz/seeds/* "$corpus"/ 2>/dev/null || true
# findings land in the build tree, never in the work tree
"$build/service/ledgrove_gql_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -dict=service/fuzz/graphql.dict -artifact_prefix="$build/fuzz-findings/" -print_final_stats=1 "$corpus" 2>&1 | tail -n 20
echo "fuzz: ${seconds}s without a finding"

#!/usr/bin/env bash
# Runs the whole system on this machine: the local stand-in service (seeded with a demo
# agency on first run) and the desktop window on the embedded front end.
# `run.sh outputs` only writes the front end's outputs file for that service, and leaves
# the file untouched when it is already current, so nothing is rebuilt for it;
# `run.sh check-display` only checks that there is a desktop to open the window on.
set -euo pipefail
cd "$(dirname "$0")/.."

service=build/release/service/ledgrove-service
shell=build/release/shell/ledgrove-shell
data="${LEDGROVE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/ledgrove-service}"
port="${LEDGROVE_PORT:-8443}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi
[ "${1:-}" = check-display ] && exit 0

mkdir -p "$data"
chmod 700 "$data"

if [ "${1:-}" = outputs ]; then
  outputs=$(mktemp)
  trap 'rm -f "$outputs"' EXIT
  "$service" outputs --data "$data" --url "https://127.0.0.1:$port" > "$outputs"
  cmp -s "$outputs" web/amplify_outputs.json 2>/dev/null || cp "$outputs" web/amplify_outputs.json
  exit 0
fi

# The demo passwords are printed once, at the first seeding: kept in the same file the
# installed desk keeps them in, readable by this user alone.
accounts="$data/demo-accounts.txt"
seeded=$("$service" seed-demo --data "$data")
echo "$seeded"
if [ ! -e "$accounts" ] && ! grep -q 'already there' <<<"$seeded"; then
  (umask 077 && echo "$seeded" > "$accounts")
fi
[ -e "$accounts" ] && echo "The demo users and their passwords are in $accounts."

# No hosted edge or cloud account stands behind this machine, so local stand-ins for both
# let an administrator walk every integration panel: agencies' web addresses point at the
# local edge host, and a custom address's CNAMEs are read from a file here instead of DNS.
edge_host="${LEDGROVE_EDGE_HOST:-portal-edge.ledgrove.localhost}"
cloud_account="${LEDGROVE_CLOUD_ACCOUNT_ID:-000000000000}"
dns_records="$data/dns-records.txt"
[ -f "$dns_records" ] || cat > "$dns_records" <<RECORDS
# The CNAME records this machine's custom web addresses see, one "name target" a line,
# in place of DNS. Add the records the Custom domain panel shows, then press verify.
# e.g.  records.village.example  $edge_host
RECORDS

log="$data/service.log"
# This machine has no captcha provider, so the demo's public form files without a challenge.
"$service" serve --data "$data" --port "$port" --captcha-absent-ok 1 \
  --custom-domain-target "$edge_host" --cloud-account-id "$cloud_account" --dns-records "$dns_records" > "$log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^ready ' "$log" 2>/dev/null && break
  if ! kill -0 "$service_pid" 2>/dev/null; then
    if grep -q 'Address already in use' "$log"; then
      echo "Port $port is in use by another program: close it, or run the desk on another port (LEDGROVE_PORT=8444 make run)." >&2
    else
      cat "$log" >&2
    fi
    exit 1
  fi
  sleep 0.1
done
grep -q '^ready ' "$log" || { echo "the service did not start; see $log" >&2; exit 1; }

"$shell" --service-certificate="$data/tls/server.pem" --service-host=127.0.0.1 "$@"

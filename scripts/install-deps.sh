#!/usr/bin/env bash
# Installs every Debian package the build, the run and the tests need, then the
# front end's npm dependencies. Safe to run again: apt and npm skip what is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config lld
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libdbusmenu-glib-dev
  libbrotli-dev gperf libsodium-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libsqlite3-dev libboost1.81-dev libhowardhinnant-date-dev
  libgtest-dev libgmock-dev
  xvfb xauth dbus-x11 dbus xdotool xclip dunst libglib2.0-bin desktop-file-utils
  chromium
  openssl ca-certificates
  clang libfuzzer-14-dev clang-format
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-spa poppler-utils libpoppler-glib-dev libgdk-pixbuf-2.0-dev libcairo2-dev
  libarchive-dev libgmime-3.0-dev libxml2-dev libpst-dev libgsf-1-dev
  python3-aiosmtpd fonts-dejavu-core
)

# One query for all of them: a query per package costs a second on every `make run`.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update
  $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ -f web/package-lock.json ]; then
  # npm ci only when the lock changed since the last install
  stamp=web/node_modules/.install-stamp
  if [ ! -f "$stamp" ] || [ web/package-lock.json -nt "$stamp" ]; then
    (cd web && npm ci --no-audit --no-fund)
    touch "$stamp"
  fi
fi

#!/usr/bin/env bash
# Builds the Debian package of the desk: the window over a front end built for the service
# the package installs, the stand-in service, the launcher the menu entry starts, the menu
# entry with the shell's link scheme, and the application icon at the standard sizes.
# Run by `make package` once the release tree's service and the test front-end template are
# built; writes build/package/ledgrove_<version>_amd64.deb and prints its path.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/release
out=build/package
here=scripts/package
name=ledgrove
identifier=org.ledgrove.desk
version=$(sed -n 's/^ *\.version = "\([0-9.]*\)",$/\1/p' shell/context/config.cpp | head -n1)
[ -n "$version" ] || { echo "no version in shell/context/config.cpp" >&2; exit 1; }
mkdir -p "$out"

# The service settings the package carries, made once per build folder so that a rebuilt
# package keeps the identifiers its installed desks already use.
if [ ! -s "$out/service.json" ]; then
  scratch=$(mktemp -d)
  "$build/service/ledgrove-service" outputs --data "$scratch" --url https://127.0.0.1:8443 > /dev/null
  cp "$scratch/service.json" "$out/service.json"
  rm -rf "$scratch"
fi
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
cp "$out/service.json" "$settings/service.json"
"$build/service/ledgrove-service" outputs --data "$settings" --url https://127.0.0.1:8443 > "$out/amplify_outputs.json"

# The window over the front end carrying those outputs.
node --input-type=module -e "
  import { readFileSync } from 'node:fs';
  import { frontEndFor } from './web/tests/frontEndTemplate.mjs';
  frontEndFor(readFileSync('$out/amplify_outputs.json', 'utf8'), '$build/package-frontend');"
cmake --build "$build" --target ledgrove-shell-package ledgrove-icons >/dev/null

root="$out/root"
rm -rf "$root"
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/$name" "$root/usr/share/applications" \
  "$root/usr/share/icons/hicolor" "$root/usr/share/doc/$name"
install -m 755 "$build/shell/ledgrove-shell-package" "$root/usr/lib/$name/ledgrove-shell"
install -m 755 "$build/service/ledgrove-service" "$root/usr/lib/$name/ledgrove-service"
strip --strip-unneeded "$root/usr/lib/$name/ledgrove-shell" "$root/usr/lib/$name/ledgrove-service"
install -m 644 "$out/service.json" "$root/usr/lib/$name/service.json"
install -m 755 "$here/ledgrove" "$root/usr/bin/ledgrove"
install -m 644 "$here/$identifier.desktop" "$root/usr/share/applications/$identifier.desktop"
"$build/shell/context/ledgrove-icons" "$root/usr/share/icons/hicolor" "$identifier"
{ cat "$here/copyright"; sed 's/^$/./; s/^/ /' web/requests/courtPacket/fonts/LICENSE; } > "$root/usr/share/doc/$name/copyright"
chmod 644 "$root/usr/share/doc/$name/copyright"

# Library dependencies as the binaries need them, the way a Debian build finds them.
deps_dir=$(mktemp -d)
mkdir "$deps_dir/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" > "$deps_dir/debian/control"
depends=$(cd "$deps_dir" && dpkg-shlibdeps -O "$OLDPWD/$root/usr/lib/$name/ledgrove-shell" \
  "$OLDPWD/$root/usr/lib/$name/ledgrove-service" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
rm -rf "$deps_dir"
[ -n "$depends" ] || { echo "no library dependencies found" >&2; exit 1; }

cat > "$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $(dpkg --print-architecture)
Maintainer: Ledgrove <desk@ledgrove.invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: misc
Priority: optional
Homepage: https://ledgrove.invalid/
Description: Ledgrove desk for public-records requests
 A desktop desk for municipal agencies handling public-records requests under
 New York's Freedom of Information Law, with the local stand-in service it
 signs in to: requests, routing, review and redaction, letters, fees,
 releases, appeals and reports, with every statutory deadline kept.
CONTROL

deb="$out/${name}_${version}_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"

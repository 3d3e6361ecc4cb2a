#!/usr/bin/env bash
# The Debian package as a user meets it: built from build folder $1 (build/ by default) with cpack,
# installed with apt-get, found in the desktop menu with its icon, started as `tivra --version`, and
# removed again without leaving its files behind. Needs root (apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/tivra_${version}_amd64.deb"
[ -f "$deb" ] || { echo "package-check: $deb was not made" >&2; exit 1; }
# Every dependency names a Debian package that apt knows.
depends=$(dpkg-deb -f "$deb" Depends)
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/[(|].*//' | tr -d ' '); do
    apt-cache show "$dep" >/dev/null 2>&1 || { echo "package-check: unknown dependency $dep" >&2; exit 1; }
done
if dpkg -s tivra >/dev/null 2>&1; then
    apt-get purge -y -qq tivra >/dev/null
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
trap 'apt-get purge -y -qq tivra >/dev/null 2>&1 || true' EXIT
desktop=/usr/share/applications/tivra.desktop
grep -qx 'Exec=tivra' "$desktop" && grep -qx 'Icon=tivra' "$desktop"
[ -f /usr/share/icons/hicolor/scalable/apps/tivra.svg ]
[ "$(command -v tivra)" = /usr/bin/tivra ]
out=$(QT_QPA_PLATFORM=offscreen tivra --version)
[ "$out" = "tivra $version" ] || { echo "package-check: tivra --version said: $out" >&2; exit 1; }
apt-get purge -y -qq tivra >/dev/null
trap - EXIT
for f in /usr/bin/tivra /usr/lib/tivra "$desktop"; do
    [ ! -e "$f" ] || { echo "package-check: $f is left after removal" >&2; exit 1; }
done
echo "package-check: $(basename "$deb") installs, starts ($out) and removes cleanly"

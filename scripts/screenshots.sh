#!/usr/bin/env bash
# Makes the README's screenshots: the app on the loopback network in a real X server, written to
# docs/screenshots/. Run after a build (./run or ./test).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xsession.sh
out=docs/screenshots
work=$(mktemp -d)
net=
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$net" ] && kill "$net" 2>/dev/null
    xsession_stop
    rm -rf "$work"
}
trap cleanup EXIT
for binary in build/tivra build/tivra-testnet; do
    [ -x "$binary" ] || { echo "$binary is missing: build first" >&2; exit 1; }
done
mkdir -p "$out"
xsession_start
build/tivra-testnet --write-config "$work/tivra.ini" >"$work/net.log" 2>&1 &
net=$!
timeout 20 bash -c "until grep -q '^ready' '$work/net.log'; do sleep 0.1; done"
build/tivra --config "$work/tivra.ini" --data-dir "$work/data" >"$work/app.log" 2>&1 &
app=$!
win=$(xsession_window)
# Takes window pictures until two in a row are the same, so no animation is caught half-way.
settled_shot() {
    local previous="$work/previous.png"
    xsession_shot "$win" "$previous"
    for _ in $(seq 1 50); do
        xsession_shot "$win" "$1"
        [ "$(compare -metric AE "$previous" "$1" null: 2>&1 || true)" = "0" ] && return 0
        cp "$1" "$previous"
    done
}
# A first start opens on the tour; its close button is at the top right.
settled_shot "$out/tour.png"
xsession_click "$win" 338 22
settled_shot "$out/contacts.png"
xsession_click "$win" 135 615
settled_shot "$out/chats.png"
echo "screenshots written to $out"

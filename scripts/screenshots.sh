#!/usr/bin/env bash
# Makes the README's screenshots: the app on the loopback network in a real X server, written to
# docs/screenshots/. A first start shows the tour and the welcome screen; a demo user signs in, writes to
# the loopback network's echo contact, and the contact list, the chat, the chat list, the profile tab,
# the settings and the feedback form are taken as they come.
# Run after a build (./run or ./test); BUILD=DIR takes another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xsession.sh
build=${BUILD:-build}
out=docs/screenshots
work=$(mktemp -d)
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    xsession_testnet_stop
    xsession_stop
    rm -rf "$work"
}
trap cleanup EXIT
for binary in "$build/tivra" "$build/tivra-testnet"; do
    [ -x "$binary" ] || { echo "$binary is missing: build first" >&2; exit 1; }
done
mkdir -p "$out"
xsession_start
xsession_testnet_start "$build" "$work"
"$build/tivra" --config "$TESTNET_CONFIG" --data-dir "$work/data" >"$work/app.log" 2>&1 &
app=$!
win=$(xsession_window)
shot() {
    xsession_settle "$win"
    xsession_shot "$win" "$out/$1.png"
}
# The tab bar is the bottom 49 points of the 360x640 window: contacts, chats, calls, profile.
tab() {
    xsession_click "$win" "$1" 615
}
shot tour
xsession_click "$win" 338 22 # the tour's close button
shot welcome
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
# The list fills as presence arrives.
sleep 2
shot contacts
xsession_click "$win" 180 120 # the echo contact, first in the list
xsession_settle "$win"
xdotool type --window "$win" --delay 10 "Привет! Как дела? :)"
xsession_click "$win" 300 615 # Send
sleep 2 # the echo's answer
shot chat
xsession_click "$win" 28 22 # back
xsession_settle "$win"
tab 135
shot chats
tab 225
shot calls
tab 315
shot profile
xsession_click "$win" 180 460 # the settings row
shot settings
xsession_click "$win" 30 22 # back
xsession_settle "$win"
xsession_click "$win" 180 568 # the feedback row
shot feedback
kill -TERM "$app"
wait "$app" || { cat "$work/app.log"; echo "the app did not end cleanly" >&2; exit 1; }
app=
echo "screenshots written to $out"

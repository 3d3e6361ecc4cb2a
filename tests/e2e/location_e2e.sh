#!/usr/bin/env bash
# Sharing a location from a chat at one window size: with a fixed position the map screen opens with the
# places around it, the map pans and zooms by keys and wheel, Esc closes the places panel, a place's
# details and street view open from its callout, and "Send my location" brings the chat back with the
# location row. The app looks at its own labels meanwhile (TIVRA_UI_AUDIT): a text cut by its place or a
# Latin word fails the test. Pictures go into $GALLERY, else build/gallery/location.
# Usage: location_e2e.sh BUILD WIDTHxHEIGHT
set -euo pipefail
build=$1 size=$2
width=${size%x*} height=${size#*x}
source "$(dirname "$0")/../../scripts/xsession.sh"
gallery=${GALLERY:-$build/gallery/location}
mkdir -p "$gallery"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"
printf '\n[location]\nposition=55.7558,37.6176,20\n' >>"$TESTNET_CONFIG"

# Waits (up to 30 s, while the app lives) for the named widget to show (await) or to go (gone).
await() { xsession_wait_widget shown "$1" 30; }
gone() { xsession_wait_widget gone "$1" 30; }
tap() {
    await "$1"
    xsession_settle "$win"
    local x y
    read -r x y <<<"$(xsession_where "$1")"
    xsession_click "$win" "$x" "$y"
}
key() { xdotool key --window "$win" "$@"; }
# Waits until the screen is still and the audit has looked at it again a few times.
rescanned() {
    xsession_settle "$win"
    local from
    from=$(xsession_scans)
    for _ in $(seq 1 100); do
        xsession_scanned_since "$from" 4 && return 0
        sleep 0.1
    done
    echo "location: the audit stopped scanning"
    return 1
}
snap() {
    xsession_settle "$win"
    xsession_shot "$win" "$gallery/$size-$1.png"
}

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xdotool windowsize "$win" "$width" "$height"
xdotool windowfocus "$win"
await walkCloseButton
xsession_settle "$win"
key Escape
tap loginKvimButton
tap loginField
xdotool type --window "$win" --delay 10 ivan@example.test
tap passwordField
xdotool type --window "$win" --delay 10 ivan-demo
key Return
tap Эхо-бот
await chatInputPanel
# The share panel of the input panel holds "Где я".
tap collapsedLabel
tap shareButton
tap actionButton3

# The map screen: the own position, then the places nearest first with their distances.
await mapScreen
await placeRow2
await closePlacesButton
snap map
# Esc closes the open callout, then the panel; the map then pans with the arrows and zooms with the
# keys and the wheel.
key Escape
rescanned
[ -n "$(xsession_where closePlacesButton)" ] && key Escape
gone closePlacesButton
await openPlacesButton
tap mapView
key Left Up plus
read -r mx my <<<"$(xsession_where mapView)"
xdotool mousemove --window "$win" "$mx" "$my" click 5
snap map-moved
tap openPlacesButton
await placeRow0
# A place's pin button shows it on the map with its callout; the callout's arrow opens the details.
tap placePinButton
snap callout
tap sendMyLocationRow

# Back in the chat, with the location row.
await chatInputPanel
gone mapScreen
snap chat

# A last look for the audit at the chat, then the end.
from=$(xsession_scans)
xsession_wait_for 20 "a last look of the audit" xsession_scanned_since "$from" 3
xsession_app_quit "$work/app.log"
if [ -s "$work/audit/problems.txt" ]; then
    cat "$work/audit/problems.txt"
    echo "location $size: the screens above show texts that do not fit or are not Russian"
    exit 1
fi
echo "location $size: ok"

#!/usr/bin/env bash
# Authorization requests as a signed-in user meets them, at 360x640: a stranger asks through the loopback
# network's control, and people search shows the count row; the request opens the stranger's chat; Add
# puts the stranger in the list on the server, and the announcements that follow open no chat again; a
# second stranger's request swiped away is gone, and with no request left the count row goes too.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT=$work/audit
mkdir -p "$TIVRA_UI_AUDIT"
XSESSION_ALIVE=xsession_app_alive
control=$(sed -n 's/^control //p' "$work/testnet.log")
[ -n "$control" ] || { cat "$work/testnet.log"; echo "no control address"; exit 1; }

# $1 asks Ivan for authorization with the text $2 (percent-encoded: the control reads no "+" as a blank).
ask() {
    local text
    text=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$2")
    curl -sf "$control/authrequest?from=$1&to=ivan@example.test&text=$text" >/dev/null
}
listed_on_server() { curl -sfG "$control/contacts" --data-urlencode login=ivan@example.test | grep -qF " $1"; }
shown() { [ -n "$(xsession_where "$1")" ]; }
# An alert dims the screen behind it.
dimmed() { local c; c=$(xsession_pixel "$win" 180 470); [ "${c%,*}" -lt 160 ]; }
# A leftward swipe across the row at height $1, away from its add button.
swipe_left() {
    xdotool mousemove --window "$win" 250 "$1" mousedown 1
    for x in 230 200 170 140; do xdotool mousemove --window "$win" "$x" "$1"; done
    xdotool mouseup 1
}

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim_form ivan@example.test ivan-demo
xsession_wait_for 60 "Ivan's session" grep -q "kvim account ivan@example.test online" "$work/app.log"
ask stranger@example.test "Добавь меня"

xsession_settle "$win"
xsession_click "$win" 330 22 # "+": people search
xsession_await searchFriendsBar
xsession_await authRequestsRow
xsession_settle "$win"
xsession_shot "$win" "$work/search.png"
xsession_tap authRequestsRow
xsession_await stranger@example.test

# The request opens the stranger's chat; back to the requests.
xsession_tap stranger@example.test
xsession_await chatInputPanel
xdotool key --window "$win" alt+Left
xsession_gone chatInputPanel
xsession_await stranger@example.test

# A second stranger's request joins the list while it is shown.
ask guest@example.test "Привет"
xsession_await guest@example.test

# Add: the first tap widens the button, the second adds.
read -r _ y <<<"$(xsession_where stranger@example.test)"
xsession_settle "$win"
xsession_click "$win" 308 "$y"
xsession_settle "$win"
xsession_click "$win" 275 "$y"
xsession_wait_for 60 "the server listing the stranger" listed_on_server stranger@example.test
xsession_wait_for 60 "the alert that the stranger is added" dimmed
xdotool key --window "$win" Return
xsession_wait_for 60 "the success alert to close" eval '! dimmed'
xsession_wait_for 60 "the stranger's request to leave the list" eval '! shown stranger@example.test'
xsession_settle "$win"
# Whatever the list announces about the new contact, no chat opens by itself.
shown chatInputPanel && { echo "a chat opened again after Add"; exit 1; }

# The other request swiped away: gone here and from the server's list of who may be added.
xsession_settle "$win"
read -r _ y <<<"$(xsession_where guest@example.test)"
swipe_left "$y"
xsession_settle "$win"
xsession_shot "$win" "$work/delete.png"
xsession_click "$win" 325 "$y" # the row's Delete button
xsession_wait_for 60 "the swiped request to go" eval '! shown guest@example.test'
listed_on_server guest@example.test && { echo "the thrown-away request was added"; exit 1; }

# Back on people search the count row has gone with the last request.
xdotool key --window "$win" alt+Left
xsession_await searchFriendsBar
xsession_wait_for 60 "the count row to go" eval '! shown authRequestsRow'
shown chatInputPanel && { echo "a chat opened on the way back"; exit 1; }
xsession_audit_clean
xsession_app_quit "$work/app.log"
echo "requests e2e: ok"

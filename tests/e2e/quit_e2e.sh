#!/usr/bin/env bash
# Quitting keeps what just happened: signed in on the loopback network, a contact-list filter switched on
# and a message to the echo contact whose answer has just come in; SIGTERM at once. After the restart the
# chat list holds the chat and the filter is still on.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

# The sign-in finds the form's fields by the widgets' names.
export TIVRA_UI_AUDIT="$work/audit"
start() {
    xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
    xsession_settle "$win"
}

# The filter sheet, from the contacts tab's left bar button, slides in from the top; its first switch
# (only contacts online) is green when on. The sheet is looked at only once it stands in place: the
# switch listed at its place at the top, and the window still.
switch=switch_kPrefOnlineOnlyKey
sheet_in() {
    local x y
    read -r x y <<<"$(xsession_where "$switch")"
    [ -n "${y:-}" ] && [ "$y" -ge 25 ]
}
open_filter() {
    xsession_click "$win" 28 22
    xsession_wait_for 60 "the filter sheet in place" sheet_in
    xsession_settle "$win"
}
switch_on() {
    local rg
    rg=$(xsession_pixel "$win" 290 33)
    [ "${rg#*,}" -gt $((${rg%,*} + 40)) ]
}

start
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
xsession_settle "$win"
open_filter
xsession_tap "$switch"
xsession_wait_for 30 "the filter switched on" switch_on
xdotool key --window "$win" Escape
xsession_wait_widget gone "$switch"
xsession_settle "$win"
# The echo contact is the first row; it answers every message.
xsession_click "$win" 180 120
xsession_settle "$win"
xdotool type --window "$win" --delay 10 "hello"
xsession_click "$win" 300 615
# The answer's bubble on the left, under our own on the right: its dark text where the empty chat's
# background has none (whatever picture the background shows, it is light).
answered=
for _ in $(seq 1 100); do
    xsession_shot "$win" "$work/answer.png"
    dark=$(convert "$work/answer.png" -crop 120x32+10+122 -colorspace gray -negate -threshold 60% \
        -format "%[fx:int(1000*mean)]" info:)
    if [ "$dark" -ge 10 ]; then answered=1; break; fi
    sleep 0.05
done
[ -n "$answered" ] || { echo "no answer came"; exit 1; }
xsession_app_quit "$work/app.log"

start
xsession_click "$win" 135 615 # the chats tab
xsession_settle "$win"
rg=$(xsession_pixel "$win" 30 120)
# The first row's picture, not the empty list's light grey.
[ "$rg" != "238,238" ] && [ "$rg" != "255,255" ] || { echo "the chat did not survive (colour $rg)"; exit 1; }
# The filter sheet again: its first switch is still green.
xsession_click "$win" 45 615 # the contacts tab
xsession_settle "$win"
open_filter
switch_on || { echo "the filter did not survive (colour $(xsession_pixel "$win" 290 33))"; exit 1; }
xsession_app_quit "$work/app.log"
echo "quit e2e: ok"

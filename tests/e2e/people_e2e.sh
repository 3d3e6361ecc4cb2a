#!/usr/bin/env bash
# Finding and adding people as a new user does it, signed in on the loopback network at 360x640: the
# contact list's "+" opens people search; "abc" is refused with an alert, the field staying in use until
# Esc, or Tab onto the rows, closes it; "123456" finds the UVO member through the KVIM directory; the
# row's button widens, then adds, and the alert comes only once the server has listed the person in the
# first group. A result opens the card. A listed contact's card: Cancel in the group picker leaves the
# group alone, Done moves the contact on the server; Write opens the chat.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
# The network's journal says what the server did.
export QT_LOGGING_RULES="testnet.kvim.journal.info=true"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT=$work/audit
mkdir -p "$TIVRA_UI_AUDIT"

alive() { kill -0 "$app" 2>/dev/null || { tail -n 40 "$work/app.log"; echo "the app ended $1"; exit 1; }; }
journal() { grep -qF -- "$1" "$work/testnet.log"; }
rg_at() { xsession_pixel "$win" "$1" "$2"; }
red() { local c; c=$(rg_at "$1" "$2"); echo "${c%,*}"; }
green() { local c; c=$(rg_at "$1" "$2"); echo "${c#*,}"; }
# An alert dims the screen behind it.
dimmed() { [ "$(red 180 470)" -lt 160 ]; }
# The green of the add button, the card's Write button (left of its centred title, whose white letters
# may fall on the centre), the chat's mint background.
greenish() { local c; c=$(rg_at "$1" "$2"); [ $((${c#*,} - ${c%,*})) -gt "${3:-40}" ]; }
# Every wait ends when the app does.
XSESSION_ALIVE=xsession_app_alive
# The group row of the card into $1.
group_row() {
    xsession_shot "$win" "$work/full.png"
    convert "$work/full.png" -crop 330x40+15+576 "$1"
}
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = "0" ]; }
search_for() {
    xsession_click "$win" 180 87
    xdotool key --window "$win" ctrl+a
    xdotool type --window "$win" --delay 10 "$1"
    xdotool key --window "$win" Return
}

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo

xsession_click "$win" 330 22 # "+": people search
xsession_settle "$win"
search_for abc
xsession_await alertTitle
xdotool key --window "$win" Return
xsession_gone alertTitle
# The field stays in use, the screen dimmed under it, until Esc closes it.
dimmed || { echo "the field closed with the refusal"; exit 1; }
xdotool key --window "$win" Escape
xsession_wait_for 60 "the field to close" eval '! dimmed'
# Tab out of the field (past its Cancel and the back button) onto the sex row closes it too.
xsession_tap searchField
xdotool type --window "$win" --delay 10 "12"
xsession_await searchDim
xdotool key --window "$win" --delay 50 Tab Tab Tab
xsession_await pickerCellInput
xsession_gone searchDim
xdotool key --window "$win" Escape
xsession_gone pickerCellInput

search_for 123456
xsession_wait_for 60 "the add button of the found row" greenish 298 68
xsession_settle "$win"
xsession_click "$win" 308 77 # widens the button
xsession_settle "$win"
dimmed && { echo "an alert after the first tap"; exit 1; }
journal "added 123456@uin.uvo" && { echo "added at the first tap"; exit 1; }
xsession_click "$win" 275 77 # adds
xsession_wait_for 60 "the server listing 123456 in Друзья" journal "ivan@example.test added 123456@uin.uvo to Друзья"
xsession_wait_for 60 "the alert that the contact is added" dimmed
xdotool key --window "$win" Return
xsession_wait_for 60 "the success alert to close" eval '! dimmed'
# The screen brightens while the alert fades: a tap lands on the row only once the alert has gone.
xsession_gone alertTitle
xsession_settle "$win"

# The card of the result, then back.
xsession_click "$win" 150 77
xsession_wait_for 60 "the card of the found person with its Write button" greenish 40 277
xsession_settle "$win"
xsession_click "$win" 22 22
xsession_settle "$win"
xsession_click "$win" 22 22 # back to the search screen
xsession_settle "$win"
xsession_hidden pickerCellInput || { echo "a picker opened by itself on the way back"; exit 1; }

# A listed contact: Maria.
search_for maria@example.test
xsession_wait_for 60 "Maria's row" eval 'greenish 298 68 || [ "$(red 325 77)" -lt 200 ]'
xsession_settle "$win"
xsession_click "$win" 150 77
xsession_wait_for 60 "Maria's card with its Write button" greenish 40 292
xsession_settle "$win"
group_row "$work/group-before.png"
xsession_click "$win" 180 596 # the group row: its picker
xsession_settle "$win"
xsession_click "$win" 30 485 # "Работа", the second of the rows of 41 points below the bar
xsession_settle "$win"
xsession_click "$win" 50 403 # Cancel
xsession_settle "$win"
group_row "$work/group-after.png"
same "$work/group-before.png" "$work/group-after.png" || { echo "Cancel did not restore the group row"; exit 1; }
journal "keeps maria@example.test" && { echo "Cancel reached the server"; exit 1; }
xsession_click "$win" 180 596
xsession_settle "$win"
xsession_click "$win" 30 485
xsession_settle "$win"
xsession_click "$win" 305 403 # Done
xsession_wait_for 60 "the move to Работа on the server" journal "ivan@example.test keeps maria@example.test in Работа"
xsession_settle "$win"

# Write: the chat.
xsession_click "$win" 180 292
xsession_wait_for 60 "the chat with Maria" eval 'greenish 180 450 8 && [ "$(red 180 450)" -lt 250 ]'
alive "at the end"
xsession_app_quit "$work/app.log"
echo "people e2e: ok"

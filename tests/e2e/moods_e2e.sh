#!/usr/bin/env bash
# UVO moods picked in the profile tab, at 360x640: Alice signs in with her UVO account, opens her status
# picker from the profile tab and picks moods with a text of their own. Each reaches the loopback UVO
# server as that mood's id and text with Alice still online and visible, and the picker ticks it when it
# opens again; plain "В сети" afterwards takes the mood off.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT=$work/audit
mkdir -p "$TIVRA_UI_AUDIT"
XSESSION_ALIVE=xsession_app_alive
log=$work/app.log

online() { grep -q "account alice online" "$log"; }
# "state invisible mood-id mood-title" of Alice on the server.
presence() { xsession_ask "uvo/presence?login=alice"; }
presence_is() { [ "$(presence)" = "$1" ]; }

xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_form loginUVOButton alice alice-pass
xsession_wait_for 60 "alice online" online
# The picker of Alice's account, from the profile tab.
open_picker() {
    xsession_tap statusButton
    xsession_await statusTable
    xsession_settle "$win"
}
# Mood $1 (its row's name) with the text $2 (Latin: xdotool types Cyrillic through a remapped key, which
# a busy window can miss): it reaches the server as the id $3, online and visible.
pick_mood() {
    open_picker
    xsession_tap "$1"
    xsession_await modalPanelText
    xsession_tap modalPanelText
    xdotool type --window "$win" --delay 10 "$2"
    xsession_tap modalPanelDone
    xsession_wait_for 30 "$1 at the server" presence_is "online 0 $3 $2"
    xsession_gone statusTable
}

xsession_tap tab3
pick_mood Дома home 0uvomood63
open_picker
xsession_shot "$win" "$work/ticked-home.png"
xdotool key --window "$win" alt+Left
xsession_gone statusTable
pick_mood Гуляю walking 0uvomood0
open_picker
xsession_shot "$win" "$work/ticked-walking.png"
# Plain online (the first row): neither the mood's id nor its text stays.
read -r x y <<<"$(xsession_where basic_status)"
xsession_click "$win" "$x" "$y"
xsession_wait_for 30 "plain online at the server" presence_is "online 0 - "
xsession_gone statusTable
# No audit of the texts: the account's own login "alice" is Latin, and the picker's title shows it.
xsession_app_quit "$log"
echo "moods e2e: ok"

#!/usr/bin/env bash
# Back online after a mood, as a UVO user meets it at 360x640: Alice signs in with her UVO account, picks
# the first mood that has an id in her status picker (profile tab) with a text of her own, goes offline
# from the same picker, and then picks "В сети". She is online at the server with no mood id and no text,
# and the picker ticks "В сети" alone: going offline and back keeps no mood.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT=$work/audit
mkdir -p "$TIVRA_UI_AUDIT"
XSESSION_ALIVE=xsession_app_alive
log=$work/app.log
shots=$work/shots
mkdir -p "$shots"

online() { grep -q "account alice online" "$log"; }
# "state invisible mood-id mood-title" of Alice as she last set them at the server.
presence() { xsession_ask "uvo/presence?login=alice"; }
presence_is() { [ "$(presence)" = "$1" ]; }
session_gone() { [ "$(xsession_ask "online?login=alice")" = 0 ]; }
widgets() { cat "$TIVRA_UI_AUDIT/widgets.txt" 2>/dev/null; }
# The picker's rows named $1, top to bottom: "name x y w h".
rows() { widgets | awk -v n="$1" '$1 == n' | sort -k3,3n -u; }
# The first mood row that goes out with an id, once listed.
first_mood() { widgets | awk '$1 ~ /^uvoMood_[0-9]+_[^-:][^:]*$/' | sort -k3,3n | awk 'NR == 1 { print $1 }'; }
has_mood() { [ -n "$(first_mood)" ]; }
centre() { awk '{ print $2 + int($4 / 2), $3 + int($5 / 2) }'; }
ticked() { widgets | awk '$1 ~ /:ticked$/ { print $1, $3 }' | sort -u; }
# Only the first basic row ("В сети") is ticked.
online_ticked_alone() {
    local top
    top=$(rows basic_status | awk 'NR == 1 { print $3 }')
    [ -n "$top" ] && [ "$(ticked)" = "basic_status:ticked $top" ]
}
open_picker() {
    xsession_tap statusButton
    xsession_await statusTable
    xsession_settle "$win"
}

xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_form loginUVOButton alice alice-pass
xsession_wait_for 60 "alice online" online
xsession_tap tab3

# A mood with a text.
open_picker
xsession_wait_for 20 "the mood rows" has_mood
mood=$(first_mood)
id=$(echo "$mood" | cut -d_ -f3)
read -r x y <<<"$(widgets | awk -v n="$mood" '$1 == n' | head -n 1 | centre)"
xsession_click "$win" "$x" "$y"
xsession_await modalPanelText
xsession_tap modalPanelText
xdotool type --window "$win" --delay 10 "beach"
xsession_tap modalPanelDone
xsession_wait_for 30 "the mood at the server" presence_is "online 0 $id beach"
xsession_gone statusTable
echo "backonline: mood $mood at the server"

# Offline: the picker's last basic row.
open_picker
read -r x y <<<"$(rows basic_status | tail -n 1 | centre)"
xsession_click "$win" "$x" "$y"
xsession_wait_for 30 "Alice's session to end" session_gone
xsession_gone statusTable

# "В сети": the first basic row.
open_picker
xsession_shot "$win" "$shots/offline-picker.png"
read -r x y <<<"$(rows basic_status | head -n 1 | centre)"
xsession_click "$win" "$x" "$y"
xsession_wait_for 30 "plain online at the server" presence_is "online 0 - "
xsession_gone statusTable
xsession_wait_for 60 "alice online again" online
# The picker ticks "В сети" and no mood.
open_picker
xsession_wait_for 10 "В сети ticked alone" online_ticked_alone
xsession_shot "$win" "$shots/online-picker.png"
presence_is "online 0 - " || { presence; echo "backonline: a mood came back"; exit 1; }
xdotool key --window "$win" alt+Left
xsession_gone statusTable
xsession_app_quit "$log"
echo "backonline e2e: ok"

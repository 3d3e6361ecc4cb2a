#!/usr/bin/env bash
# UVO moods picked in the profile tab, at 360x640: Alice signs in with her UVO account, opens her status
# picker from the profile tab and picks the moods it lists, scrolling down to each, with a text of its own.
# Each reaches the loopback UVO server as that mood's id and text with Alice still online and visible, and
# the picker ticks it when it opens again; plain "В сети" afterwards takes the mood off.
# Usage: moods_e2e.sh BUILD [FIRST [COUNT]]: the moods from the FIRST in the list (1 by default), COUNT of
# them (all to the end of the list when empty); fewer than COUNT left in the list fails the run. Pieces of
# the list run side by side, each with its own app, so that the whole list takes a piece's time.
set -euo pipefail
build=$1
first=${2:-1}
count=${3:-}
[ "$first" -ge 1 ] || { echo "moods: the first mood is counted from 1"; exit 2; }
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
# The picker of Alice's account, from the profile tab; it opens at the top of its list.
open_picker() {
    xsession_tap statusButton
    xsession_await statusTable
    xsession_settle "$win"
}
close_picker() {
    xdotool key --window "$win" alt+Left
    xsession_gone statusTable
}

# The mood rows the picker shows, as the app names them: "uvoMood_<number>_<id it goes out with, or ->"
# with their frame, top to bottom.
mood_rows() {
    awk '$1 ~ /^uvoMood_[0-9]+_[^:]*$/' "$TIVRA_UI_AUDIT/widgets.txt" 2>/dev/null | sort -k3,3n | awk '!seen[$1]++'
}
# Whether row $1 lies wholly inside the list's frame.
row_shown_whole() {
    local tx ty tw th
    read -r tx ty tw th <<<"$(xsession_frame statusTable)"
    [ -n "$th" ] || return 1
    mood_rows | awk -v n="$1" -v top="$ty" -v bottom=$((ty + th)) \
        '$1 == n && $3 >= top && $3 + $5 <= bottom { found = 1 } END { exit !found }'
}
# The row under row $1 (the first row when $1 is empty), once it is listed; nothing at the end.
row_after() {
    if [ -z "$1" ]; then
        mood_rows | awk 'NR == 1 { print $1 }'
    else
        mood_rows | awk -v n="$1" 'found { print $1; exit } $1 == n { found = 1 }'
    fi
}
# The mood rows the app shows ticked.
ticked_rows() {
    awk '$1 ~ /^uvoMood_.*:ticked$/ { sub(/:ticked$/, "", $1); print $1 }' "$TIVRA_UI_AUDIT/widgets.txt" | sort -u
}
has_mood_rows() { [ -n "$(mood_rows)" ]; }
ticked_alone() { [ "$(ticked_rows)" = "$1" ]; }
# $1 turns (1 by default) of the mouse wheel down over the list, as a user scrolls it; fails when the
# list did not move (its end).
scroll_down() {
    local tx ty tw th before scans
    read -r tx ty tw th <<<"$(xsession_frame statusTable)"
    before=$(mood_rows)
    scans=$(xsession_scans)
    xdotool mousemove --window "$win" $((tx + tw / 2)) $((ty + th / 2)) click --repeat "${1:-1}" --delay 30 5
    xsession_wait_for 10 "the list to be looked at again" xsession_scanned_since "$scans"
    [ "$(mood_rows)" != "$before" ]
}
# Scrolls until row $1 lies wholly in the list; fails when the end comes first.
scroll_to() {
    local turns=0 turn
    until row_shown_whole "$1"; do
        turns=$((turns + 1))
        [ "$turns" -le 100 ] || { echo "moods: row $1 never came into view"; return 1; }
        # A row not listed yet lies further down: a few turns at once.
        if mood_rows | grep -q "^$1 "; then turn=1; else turn=3; fi
        scroll_down "$turn" || row_shown_whole "$1" || { echo "moods: the list ended before row $1"; return 1; }
    done
}

# The moods of this piece, top to bottom, each picked as a user would: the picker opened, scrolled down to
# the last mood picked, which shows ticked (and it alone; no mood before the first pick), then to the row
# under it, which is picked with a text of its own (Latin: xdotool types Cyrillic through a remapped key,
# which a busy window can miss). It reaches the server as the id the row goes out with, online and
# visible. `above` is the row over the next one to pick: the last picked, or before the first pick the
# row over the piece's first mood (none for the list's first).
xsession_tap tab3
# Sets `row` to the row under row $1 once the list shows it, scrolling down for it; empty at the end of
# the list.
next_row() {
    row=$(row_after "$1")
    while [ -z "$row" ]; do
        scroll_down || break
        row=$(row_after "$1")
    done
}
above=""
if [ "$first" -gt 1 ]; then
    open_picker
    xsession_wait_for 20 "the mood rows" has_mood_rows
    for ((position = 1; position < first; position++)); do
        next_row "$above"
        above=$row
        [ -n "$above" ] || { echo "moods: the list ended at mood $((position - 1)), before mood $first"; exit 1; }
    done
    close_picker
fi
last=""
picked=0
while [ -z "$count" ] || [ "$picked" -lt "$count" ]; do
    open_picker
    xsession_wait_for 20 "the mood rows" has_mood_rows
    if [ -n "$last" ]; then
        scroll_to "$last"
        xsession_wait_for 10 "$last ticked alone" ticked_alone "$last"
    else
        xsession_wait_for 10 "no mood ticked" ticked_alone ""
        [ -z "$above" ] || scroll_to "$above"
    fi
    next_row "$above"
    next=$row
    if [ -z "$next" ]; then
        [ -z "$count" ] || { echo "moods: the list ended after $picked of the $count moods from $first"; exit 1; }
        # The end of the list: the last mood, far down, ticked.
        xsession_settle "$win"
        xsession_shot "$win" "$work/ticked-last.png"
        close_picker
        break
    fi
    scroll_to "$next"
    number=$(echo "$next" | cut -d_ -f2)
    id=$(echo "$next" | cut -d_ -f3)
    text="mood$number"
    xsession_wait_for 10 "$next to stand still" xsession_still "$next"
    read -r x y <<<"$(mood_rows | awk -v n="$next" '$1 == n { print $2 + int($4 / 2), $3 + int($5 / 2) }')"
    xsession_click "$win" "$x" "$y"
    xsession_await modalPanelText
    xsession_tap modalPanelText
    xdotool type --window "$win" --delay 10 "$text"
    xsession_tap modalPanelDone
    xsession_wait_for 30 "$next at the server" presence_is "online 0 $id $text"
    xsession_gone statusTable
    echo "moods: mood $((first + picked)) $next at the server"
    last=$next
    above=$next
    picked=$((picked + 1))
done
echo "moods: $picked moods picked from mood $first, the last $last"
[ "$picked" -ge 1 ]
if [ -n "$count" ]; then
    # The piece's last mood, ticked when the picker opens again.
    open_picker
    scroll_to "$last"
    xsession_wait_for 10 "$last ticked alone" ticked_alone "$last"
    close_picker
fi
# Plain online (the first row): neither the mood's id nor its text stays.
open_picker
read -r x y <<<"$(xsession_where basic_status)"
xsession_click "$win" "$x" "$y"
xsession_wait_for 30 "plain online at the server" presence_is "online 0 - "
xsession_gone statusTable
# No audit of the texts: the account's own login "alice" is Latin, and the picker's title shows it.
xsession_app_quit "$log"
echo "moods e2e: ok"

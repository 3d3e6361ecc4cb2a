#!/usr/bin/env bash
# A received photo whose download fails shows it and is fetched again: Ivan sends a photo to Maria while
# the file host answers every download with 404. Maria's photo row fails and shows its error mark; a
# tap on the row asks again (the host still refuses); once the host serves the file, the mark's Try
# Again fetches it and the row shows the photo, received once.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
[ -n "$control" ] || { cat "$work/testnet.log"; echo "the loopback network gave no control address"; exit 1; }
ask() { curl -sf --max-time 10 "$control/$1"; }

for who in ivan maria; do
    mkdir -p "$work/$who/home/Pictures" "$work/$who/home/Videos"
done
convert -size 640x480 xc:'rgb(10,40,200)' -quality 95 "$work/ivan/home/Pictures/lake.jpg"

declare -A pid=([ivan]= [maria]=)
start_app() {
    HOME=$work/$1/home TIVRA_UI_AUDIT=$work/$1/audit "$build/tivra" --config "$TESTNET_CONFIG" \
        --data-dir "$work/$1/data" >>"$work/$1.log" 2>&1 &
    pid[$1]=$!
    XSESSION_PIDS="${pid[ivan]} ${pid[maria]}"
}
window_of() {
    local w
    w=$(timeout 120 xdotool search --sync --onlyvisible --pid "${pid[$1]}" 2>/dev/null | head -n 1) || true
    [ -n "$w" ] || { tail -n 40 "$work/$1.log"; echo "no window for $1"; return 1; }
    echo "$w"
}
alive() {
    local who
    for who in ivan maria; do
        [ -z "${pid[$who]}" ] || kill -0 "${pid[$who]}" 2>/dev/null ||
            { tail -n 60 "$work/$who.log"; echo "$who's app ended ${1:-}"; exit 1; }
    done
}
XSESSION_ALIVE=alive
is_blue() { local c; c=$(xsession_pixel "$@"); [ "${c%,*}" -lt 90 ] && [ "${c#*,}" -lt 90 ] && [ "$(xsession_pixel_blue "$@")" -gt 120 ]; }
is_green() { local c; c=$(xsession_pixel "$@"); [ "${c#*,}" -gt $((${c%,*} + 60)) ]; }
# The sheet's blue Try Again button, not the chat's light background.
is_button() { local c; c=$(xsession_pixel "$@"); [ "${c%,*}" -lt 100 ] && [ "$(xsession_pixel_blue "$@")" -gt 150 ]; }
is_red() { local c; c=$(xsession_pixel "$@"); [ "${c%,*}" -gt 180 ] && [ "${c#*,}" -lt 110 ]; }
store() { echo "$work/$1/data/Documents/Tivra.sqlite"; }
query() { [ -e "$(store "$1")" ] && sqlite3 -readonly "$(store "$1")" "$2"; }
# "count file-state state" of Maria's photo messages from Ivan.
photos() { query maria "SELECT count(*), max(fileMessageState), max(state) FROM message WHERE type IN (500, 510) AND pid LIKE '%|mmp|ivan@example.test';"; }
downloads() { ask files/state | sed -n 's/^downloads //p'; }

start_app ivan
winIvan=$(window_of ivan)
xsession_sign_in_kvim "$winIvan" ivan@example.test ivan-demo "$work/ivan/audit"
start_app maria
winMaria=$(window_of maria)
win=$winMaria
xdotool windowmove --sync "$winMaria" 400 0
xsession_sign_in_kvim "$winMaria" maria@example.test maria-demo "$work/maria/audit"
xsession_wait_for 60 "Maria online in Ivan's list" is_green "$winIvan" 337 185
xsession_wait_for 60 "Ivan online in Maria's list" is_green "$winMaria" 337 185
xsession_click "$winMaria" 180 120
xsession_settle "$winMaria"

ask "files/downloads?answer=404" >/dev/null
xsession_pick_album_photo "$winIvan" "$work/ivan/home/Pictures/lake.jpg"
xsession_wait_for 60 "the photo in Ivan's preview" is_blue "$winIvan" 180 340
xsession_settle "$winIvan"
xsession_click "$winIvan" 310 22 # Send

failed() { [ "$(photos)" = "1|5|5" ]; }
xsession_wait_for 120 "Maria's download failed" failed || { photos; exit 1; }
xsession_settle "$winMaria"
xsession_wait_for 30 "the error mark on Maria's photo row" is_red "$winMaria" 298 86
xsession_shot "$winMaria" "$work/failed-row.png"

# A tap on the failed row asks the host again.
before=$(downloads)
xsession_click "$winMaria" 100 150
asked_again() { [ "$(downloads)" -gt "$before" ]; }
xsession_wait_for 60 "a tap asking the host again" asked_again
xsession_wait_for 120 "Maria's download failed again" failed || { photos; exit 1; }

# The host serves the file now: the mark's Try Again fetches it.
ask "files/downloads?answer=none" >/dev/null
xsession_settle "$winMaria"
xsession_click "$winMaria" 304 86
xsession_wait_for 30 "the Try Again sheet" is_button "$winMaria" 180 540
xsession_shot "$winMaria" "$work/try-again.png"
xsession_click "$winMaria" 180 540
received() { [ "$(photos)" = "1|1|2" ]; }
xsession_wait_for 120 "Maria's photo received" received || { photos; exit 1; }
xsession_settle "$winMaria"
gone() { ! is_red "$winMaria" 298 86; }
xsession_wait_for 30 "the error mark gone" gone
xsession_wait_for 60 "the photo in Maria's row" is_blue "$winMaria" 100 150

for who in ivan maria; do
    app=${pid[$who]}
    pid[$who]=
    xsession_app_quit "$work/$who.log"
done
echo "sharing failed e2e: ok"

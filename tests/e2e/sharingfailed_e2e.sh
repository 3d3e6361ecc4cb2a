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

source "$(dirname "$0")/sharingapps.sh"
convert -size 640x480 xc:'rgb(10,40,200)' -quality 95 "$work/ivan/home/Pictures/lake.jpg"
# The sheet's blue Try Again button, not the chat's light background.
is_button() { local c; c=$(xsession_pixel "$@"); [ "${c%,*}" -lt 100 ] && [ "$(xsession_pixel_blue "$@")" -gt 150 ]; }
# "count|file-state|state" of Maria's photo messages from Ivan.
photos() {
    sqlite3 -readonly "$work/maria/data/Documents/Tivra.sqlite" \
        "SELECT count(*), max(fileMessageState), max(state) FROM message WHERE type IN (500, 510) AND pid LIKE '%|mmp|ivan@example.test';" 2>/dev/null
}
downloads() { ask files/state | sed -n 's/^downloads //p'; }

start_both
# Maria's chat with Ivan is open, so the photo is fetched as soon as its link comes.
xsession_click "$win" 180 120
xsession_settle "$win"

ask "files/downloads?answer=404" >/dev/null
xsession_pick_album_photo "${window[ivan]}" "$work/ivan/home/Pictures/lake.jpg"
xsession_wait_for 60 "the photo in Ivan's preview" is_blue "${window[ivan]}" 180 340
xsession_settle "${window[ivan]}"
xsession_click "${window[ivan]}" 294 613 # Send, at the right of the preview's bar

failed() { [ "$(photos)" = "1|5|5" ]; }
xsession_wait_for 120 "Maria's download failed" failed || { photos; exit 1; }
xsession_settle "$win"
xsession_wait_for 30 "the error mark on Maria's photo row" is_red "$win" 298 86
xsession_shot "$win" "$work/failed-row.png"

# A tap on the failed row asks the host again.
before=$(downloads)
xsession_click "$win" 100 150
asked_again() { [ "$(downloads)" -gt "$before" ]; }
xsession_wait_for 60 "a tap asking the host again" asked_again
xsession_wait_for 120 "Maria's download failed again" failed || { photos; exit 1; }

# The host serves the file now: the mark's Try Again fetches it.
ask "files/downloads?answer=none" >/dev/null
xsession_settle "$win"
xsession_click "$win" 304 86
xsession_wait_for 30 "the Try Again sheet" is_button "$win" 180 540
xsession_shot "$win" "$work/try-again.png"
xsession_click "$win" 180 540
received() { [ "$(photos)" = "1|1|2" ]; }
xsession_wait_for 120 "Maria's photo received" received || { photos; exit 1; }
xsession_settle "$win"
gone() { ! is_red "$win" 298 86; }
xsession_wait_for 30 "the error mark gone" gone
xsession_wait_for 60 "the photo in Maria's row" is_blue "$win" 100 150

quit_both
echo "sharing failed e2e: ok"

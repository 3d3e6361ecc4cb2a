#!/usr/bin/env bash
# A received photo whose host preview fails still comes, through a kill: every preview of the file host
# is answered 500. Ivan sends a photo to Maria; her app moves on to the download without a preview and is
# killed with SIGKILL while the download hangs half-way. At that moment her store holds the photo once,
# waiting for its file, not failed. Started again, her app fetches the rest unaided: one photo message,
# received, its file the host's bytes named by their digest, nothing partial left, and its row shows the
# picture made from the file.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
[ -n "$control" ] || { cat "$work/testnet.log"; echo "the loopback network gave no control address"; exit 1; }
ask() { curl -sf --max-time 10 "$control/$1"; }

source "$(dirname "$0")/sharingapps.sh"
convert -size 1600x1200 xc:'rgb(10,40,200)' -attenuate 1.5 +noise Gaussian -quality 95 \
    "$work/ivan/home/Pictures/lake.jpg"
maria_store="$work/maria/data/Documents/Tivra.sqlite"
# "count|file-state|state" of Maria's photo messages from Ivan.
photos() {
    sqlite3 -readonly "$maria_store" \
        "SELECT count(*), max(fileMessageState), max(state) FROM message WHERE type IN (500, 510) AND pid LIKE '%|mmp|ivan@example.test';" 2>/dev/null
}
stalled() { ask files/state | grep -q '^stalled 1$'; }

start_both
# Maria's chat with Ivan is open, so the photo is fetched as soon as its link comes.
xsession_click "$win" 180 120
xsession_settle "$win"

# Every preview fails; the first download hangs half-way.
ask "files/previews?answer=500" >/dev/null
ask files/stall >/dev/null
xsession_pick_album_photo "${window[ivan]}" "$work/ivan/home/Pictures/lake.jpg"
xsession_wait_for 60 "the photo in Ivan's preview" is_blue "${window[ivan]}" 180 340
xsession_settle "${window[ivan]}"
xsession_click "${window[ivan]}" 294 613 # Send, at the right of the preview's bar

xsession_wait_for 180 "Maria's download hanging half-way" stalled
code=$(ask files/state | awk '$1 == "file" { c = $2 } END { print c }')
ask files/requests | grep -q " /static/$code\$" || { ask files/requests; echo "Maria never asked for the preview"; exit 1; }
kill -KILL "${pid[maria]}"
wait "${pid[maria]}" 2>/dev/null || true
pid[maria]=
# Stored once, waiting for its file (file state 5), and not failed (state 5).
case "$(photos)" in
    1\|5\|5) photos; echo "Maria's photo failed with its preview"; exit 1 ;;
    1\|5\|*) ;;
    *) photos; echo "Maria's photo is not stored once, waiting for its file"; exit 1 ;;
esac

start_app maria
win=${window[maria]}
received() { [ "$(photos)" = "1|1|2" ]; }
xsession_wait_for 180 "Maria's photo received, once" received || { photos; exit 1; }
host_md5=$(ask files/state | awk -v c="$code" '$1 == "file" && $2 == c { print $4 }')
[ -n "$host_md5" ] || { ask files/state; echo "the host keeps no file $code"; exit 1; }
file=$(find "$work/maria/data" -path "*fileXferCache/sharedFiles/$host_md5.*" -type f -print -quit)
[ -n "$file" ] && [ "$(md5sum "$file" | cut -d' ' -f1)" = "$host_md5" ] ||
    { echo "Maria has no whole file with the host's digest $host_md5"; exit 1; }
[ -z "$(find "$work/maria/data" -path '*fileXferCache/downloads/*' -type f -print -quit)" ] ||
    { echo "a partial file was left behind"; exit 1; }
[ "$(sqlite3 -readonly "$maria_store" "SELECT count(*) FROM message WHERE text LIKE '%/get/%' AND type NOT IN (500, 510);")" = 0 ]
# The row's thumbnail is made from the file (the host gave none).
xsession_settle "$win"
xsession_click "$win" 180 120
xsession_wait_for 120 "the photo row in Maria's chat" is_blue "$win" 100 95
xsession_shot "$win" "$work/maria-row.png"

quit_both
echo "sharing preview kill e2e: ok"

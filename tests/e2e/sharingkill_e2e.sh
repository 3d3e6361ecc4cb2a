#!/usr/bin/env bash
# A photo's transfer killed with SIGKILL at its worst moments, on both sides, and each app started again:
# Ivan sends a large photo to Maria. His app is killed while the file host holds its answer to a chunk
# half-way through the upload (started again, it goes on from where the host stands), again while it
# holds the answer to the last chunk (the host already keeps the whole file), and again as soon as the
# KVIM server has the link, whose answer the server holds back. Maria's app is killed while the host's download hangs half-way, and again as
# soon as every byte has come. Each kill is followed by a start of the same app, which goes on unaided.
# At the end both stores hold exactly one photo message, the server carried exactly one link, Maria's
# file is the host's bytes named by their digest, at no moment did a file named as whole hold anything
# else, the download never kept more than one partial file, and none is left at the end.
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
# Blue with noise at a camera's size: some 40 chunks once prepared, and plainly blue in the preview.
convert -size 2400x1800 xc:'rgb(10,40,200)' -attenuate 1.5 +noise Gaussian -quality 98 \
    "$work/ivan/home/Pictures/lake.jpg"

declare -A pid=([ivan]= [maria]=)
start_app() {
    HOME=$work/$1/home TIVRA_UI_AUDIT=$work/$1/audit "$build/tivra" --config "$TESTNET_CONFIG" \
        --data-dir "$work/$1/data" >>"$work/$1.log" 2>&1 &
    pid[$1]=$!
    XSESSION_PIDS="${pid[ivan]} ${pid[maria]}"
}
# The window of user $1's app, once it shows (up to 120 s: the sanitizer build is slow to start).
window_of() {
    local w
    w=$(timeout 120 xdotool search --sync --onlyvisible --pid "${pid[$1]}" 2>/dev/null | head -n 1) || true
    [ -n "$w" ] || { tail -n 40 "$work/$1.log"; echo "no window for $1"; return 1; }
    echo "$w"
}
kill_app() {
    kill -KILL "${pid[$1]}" 2>/dev/null || true
    wait "${pid[$1]}" 2>/dev/null || true
    echo "killed $1: $2" >>"$work/kills"
}
alive() {
    local who
    for who in ivan maria; do
        [ -z "${pid[$who]}" ] || kill -0 "${pid[$who]}" 2>/dev/null ||
            { tail -n 60 "$work/$who.log"; echo "$who's app ended ${1:-}"; exit 1; }
    done
}
# Every wait checks that both apps live.
XSESSION_ALIVE=alive
# Blue, not the black around a picture that is still loading.
is_blue() { local c; c=$(xsession_pixel "$@"); [ "${c%,*}" -lt 90 ] && [ "${c#*,}" -lt 90 ] && [ "$(xsession_pixel_blue "$@")" -gt 120 ]; }
is_green() { local c; c=$(xsession_pixel "$@"); [ "${c#*,}" -gt $((${c%,*} + 60)) ]; }
host_says() { ask files/state | grep -q "^$1 $2\$"; }

store() { echo "$work/$1/data/Documents/Tivra.sqlite"; }
query() { [ -e "$(store "$1")" ] && sqlite3 -readonly "$(store "$1")" "$2"; }
# "count file-state state" of the photo messages between the two, as user $1's store has them.
photos() { query "$1" "SELECT count(*), max(fileMessageState), max(state) FROM message WHERE type IN (500, 510) AND pid LIKE '%|mmp|$2@example.test';"; }
links_sent() { ask "sent?login=ivan@example.test" | grep -c '/get/' || true; }
partial_size() {
    local f
    f=$(find "$work/maria/data" -path '*fileXferCache/downloads/*.download' -print -quit 2>/dev/null)
    [ -n "$f" ] && stat -c %s "$f"
}
# How many partial downloads Maria's data folder holds: one for the transfer at most, whatever the kills
# and the retries, and none once it is whole.
partials() { find "$work/maria/data" -path '*fileXferCache/downloads/*.download' 2>/dev/null | wc -l; }
one_partial_at_most() { [ "$(partials)" -le 1 ] || { find "$work/maria/data" -name '*.download'; echo "more than one partial file ($1)"; exit 1; }; }
# Every file kept as received or prepared is named by its digest: nothing partial passes as whole.
whole_files_only() {
    local f name sum
    while IFS= read -r f; do
        name=$(basename "$f")
        name=${name%%.*}
        sum=$(md5sum "$f" | cut -d' ' -f1)
        [ "$name" = "$sum" ] || { echo "$f: named as whole, but its digest is $sum ($1)"; exit 1; }
    done < <(find "$work/maria/data" -path '*fileXferCache/sharedFiles/*' -type f 2>/dev/null)
}

start_app ivan
win=$(window_of ivan)
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo "$work/ivan/audit"
winIvan=$win
start_app maria
winMaria=$(window_of maria)
xdotool windowmove --sync "$winMaria" 400 0
xsession_sign_in_kvim "$winMaria" maria@example.test maria-demo "$work/maria/audit"
xsession_wait_for 60 "Maria online in Ivan's list" is_green "$winIvan" 337 185
xsession_wait_for 60 "Ivan online in Maria's list" is_green "$winMaria" 337 185
# Maria's chat with Ivan is open, so the photo is fetched as soon as its link comes.
xsession_click "$winMaria" 180 120
xsession_settle "$winMaria"

# Ivan picks the photo from the album and sends it from the preview; the host holds the answer to the
# chunk half-way through.
ask "files/hold?chunk=middle" >/dev/null
ask files/stall >/dev/null
xsession_pick_album_photo "$winIvan" "$work/ivan/home/Pictures/lake.jpg"
# The blue picture fills the screen's middle; Send lies over the chat's input panel, so the preview
# comes to rest first.
xsession_wait_for 60 "the photo in Ivan's preview" is_blue "$winIvan" 180 340
xsession_settle "$winIvan"
xsession_click "$winIvan" 294 613 # Send, at the right of the preview's bar

xsession_wait_for ${SK_WAIT:-180} "the host holding a chunk half-way" host_says held 1
# The row's progress as the upload stands half-way, for looking at after a run (XSESSION_KEEP=1).
xsession_shot "$winIvan" "$work/ivan-halfway.png"
kill_app ivan "the host held a chunk half-way"
[ "$(photos ivan maria | cut -d'|' -f1)" = 1 ] || { photos ivan maria; echo "Ivan's photo is not stored once"; exit 1; }
[ "$(links_sent)" = 0 ]
chunks_before=$(ask files/chunks | wc -l)
ask "files/hold?chunk=last" >/dev/null
start_app ivan
xsession_wait_for 180 "the host holding the last chunk" host_says held 2
# The restarted upload went on where the host stood: no chunk after the kill began at byte 0.
ask files/chunks | tail -n +$((chunks_before + 1)) >"$work/chunks-after-kill"
[ -s "$work/chunks-after-kill" ] || { echo "no chunk after the restart"; exit 1; }
if awk '{ split($2, r, /[_-]/); if (r[2] == 0) bad = 1 } END { exit !bad }' "$work/chunks-after-kill"; then
    cat "$work/chunks-after-kill"
    echo "the upload started again from byte 0 after the kill half-way"
    exit 1
fi
kill_app ivan "the host kept the whole file and held its answer"
[ "$(links_sent)" = 0 ]
# The server takes the link and passes it on, but its answer never reaches Ivan's app: the kill comes
# before the app could have read it.
ask "holdanswers?login=ivan@example.test&on=1" >/dev/null
start_app ivan
link_at_server() { [ "$(links_sent)" -ge 1 ]; }
xsession_wait_for 180 "the link at the KVIM server" link_at_server
kill_app ivan "the server had the link and held its answer back"
ask "holdanswers?login=ivan@example.test&on=0" >/dev/null
start_app ivan

# Maria: the download hangs half-way, then every byte comes.
xsession_wait_for 180 "Maria's download hanging half-way" host_says stalled 1
xsession_shot "$winMaria" "$work/maria-halfway.png"
kill_app maria "her download hung half-way"
whole_files_only "after the kill half-way"
one_partial_at_most "after the kill half-way"
[ "$(photos maria ivan | cut -d'|' -f1)" = 1 ] || { photos maria ivan; echo "Maria's photo is not stored once"; exit 1; }
size=$(ask files/state | awk '$1 == "file" { s = $3 } END { print s }')
start_app maria
# Every byte has come once the partial file is full, or already moved to its place under its digest.
received_whole() {
    [ "$(partial_size || echo 0)" -ge "$size" ] ||
        find "$work/maria/data" -path '*fileXferCache/sharedFiles/*' -type f 2>/dev/null | grep -q .
}
xsession_wait_for 180 "every byte in Maria's files" received_whole
kill_app maria "every byte had come"
whole_files_only "after the kill with every byte"
one_partial_at_most "after the kill with every byte"
start_app maria
winMaria=$(window_of maria)

# Both go on unaided: Ivan's photo is sent once and delivered, Maria's is received once with its file.
sent_once() { case "$(photos ivan maria)" in "1|1|7" | "1|1|8") return 0 ;; *) return 1 ;; esac; }
received_once() { [ "$(photos maria ivan)" = "1|1|2" ]; }
xsession_wait_for 180 "Ivan's photo sent and delivered, once" sent_once || { photos ivan maria; exit 1; }
xsession_wait_for 180 "Maria's photo received, once" received_once || { photos maria ivan; exit 1; }
alive "at the end"
whole_files_only "at the end"
[ "$(partials)" = 0 ] || { find "$work/maria/data" -name '*.download'; echo "a partial file left once the photo is whole"; exit 1; }
cat "$work/kills"
[ "$(links_sent)" = 1 ] || { ask "sent?login=ivan@example.test"; echo "the link went more than once"; exit 1; }
ask "sent?login=ivan@example.test" | grep '/get/' | awk '$1 != 1 { print; bad = 1 } END { exit bad }'
[ "$(ask "deliveries?login=maria@example.test" | grep -c '/get/')" = 1 ]
# Nor did the link end as a text of its own in either chat.
[ "$(query maria "SELECT count(*) FROM message WHERE text LIKE '%/get/%' AND type NOT IN (500, 510);")" = 0 ]
[ "$(query ivan "SELECT count(*) FROM message WHERE text LIKE '%/get/%' AND type NOT IN (500, 510);")" = 0 ]
code=$(ask "sent?login=ivan@example.test" | grep -o '/get/[A-Za-z0-9]*' | cut -d/ -f3)
host_md5=$(ask files/state | awk -v c="$code" '$1 == "file" && $2 == c { print $4 }')
[ -n "$host_md5" ] || { echo "the host keeps no file $code"; exit 1; }
# The chunk that completed the upload carried the web mail's cookie.
[ "$(ask files/state | awk -v c="$code" '$1 == "file" && $2 == c { print $5 }')" = cookie ] ||
    { ask files/state; echo "the last chunk of $code came without the web mail's cookie"; exit 1; }
find "$work/maria/data" -path "*fileXferCache/sharedFiles/$host_md5.*" | grep -q . ||
    { echo "Maria has no file with the host's digest $host_md5"; exit 1; }
find "$work/ivan/data" -path '*fileXferCache/sharedFiles/*' -type f -exec md5sum {} + | grep -q "^$host_md5 " ||
    { echo "the host's file $host_md5 is not Ivan's prepared photo"; exit 1; }
# Maria's chat shows the photo row with its thumbnail (a failure's picture is of her window).
win=$winMaria
xsession_settle "$winMaria"
xsession_click "$winMaria" 180 120
xsession_wait_for 120 "the photo row in Maria's chat" is_blue "$winMaria" 100 95

for who in ivan maria; do
    app=${pid[$who]}
    pid[$who]=
    xsession_app_quit "$work/$who.log"
done
echo "sharing kill e2e: ok"

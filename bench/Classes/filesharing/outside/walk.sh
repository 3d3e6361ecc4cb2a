#!/usr/bin/env bash
# The outside check: each file of a held-back set (make-set.sh) sent from Ivan's app to Maria's over the
# loopback network, as a person sends it (picked from the album, sent from the preview), and each received
# copy checked upright and whole against the picture that file must show; then the file host turned
# hostile (short, corrupt, endless, renamed and oversized answers), each ending in a row that says so, and
# nothing written outside the apps' data and download folders.
# Usage: walk.sh BUILD SET REPORT [NAME...] (NAME: only those files of the set; a capture of the screen
# joins a whole walk as screen-capture.png, or a walk that names it). REPORT gets results.tsv,
# hostile.tsv, outside-writes.txt and a screenshot of Maria's chat after each row.
set -euo pipefail
build=$(cd "$1" && pwd) set=$(cd "$2" && pwd) report=$3
shift 3
repo=$(cd "$(dirname "$0")/../../../.." && pwd)
mkdir -p "$report"
report=$(cd "$report" && pwd)
stamp=$report/.stamp
touch "$stamp"
sleep 1
source "$repo/scripts/xsession.sh"
xsession_begin "$build" testnet
source "$repo/tests/e2e/sharingapps.sh"

names=("$@")
whole=0
if [ ${#names[@]} -eq 0 ]; then
    whole=1
    mapfile -t names < <(find "$set" -maxdepth 1 -type f ! -name '*.upright.png' -printf '%f\n' | sort)
fi

start_both
ivan=${window[ivan]}
# Previews as a real host makes them: a camera's photo is not its own preview.
xsession_ask "files/previews?side=1024" >/dev/null
# A screen capture joins the set: the whole screen with both apps, as a person's capture tool takes it.
if [ ! -e "$set/screen-capture.png" ] && { [ $whole = 1 ] || [[ " ${names[*]} " == *" screen-capture.png "* ]]; }; then
    xsession_shot root "$set/screen-capture.png"
    cp "$set/screen-capture.png" "$set/screen-capture.png.upright.png"
    [ $whole = 0 ] || names+=(screen-capture.png)
fi
xsession_click "$win" 180 120 # Maria's chat with Ivan, open all along
xsession_settle "$win"
maria_db=$work/maria/data/Documents/Tivra.sqlite
rows() {
    sqlite3 -readonly "$maria_db" "SELECT count(*) FROM message WHERE type IN (500, 501) AND $1;" 2>/dev/null || echo 0
}
# Rows that have ended: received, failed, or a link left as a plain text (its file was not taken as a photo
# or a video).
ended() {
    [ "$(sqlite3 -readonly "$maria_db" "SELECT count(*) FROM message WHERE (type IN (500, 501) AND
        (fileMessageState = 1 OR state = 5)) OR (type = 100 AND text LIKE 'http://files.%');" 2>/dev/null || echo 0)" -ge "$1" ]
}
last_row() {
    sqlite3 -readonly "$maria_db" "SELECT type, state, fileMessageState, result FROM message WHERE type IN (500, 501)
        OR (type = 100 AND text LIKE 'http://files.%') ORDER BY time DESC, localId DESC LIMIT 1;" 2>/dev/null
}
newest() { ls -t "$work/maria/data/Pictures" "$work/maria/data/Videos" 2>/dev/null | grep -v ':$' | grep . | head -n 1; }
where_is() { for d in Pictures Videos; do [ ! -e "$work/maria/data/$d/$1" ] || echo "$work/maria/data/$d/$1"; done; }

first_pick=1
# Ivan picks file $1 in his chat with Maria; a photo goes from its preview.
send() {
    if [ $first_pick = 1 ]; then
        xsession_click "$ivan" 180 120
        xsession_settle "$ivan"
        first_pick=0
    fi
    xsession_click "$ivan" 340 615
    xsession_settle "$ivan"
    xsession_click "$ivan" 271 502 # "from the album"
    xsession_album_pick "$1"
    case $1 in
    *.mp4 | *.mov) ;;
    *)
        TIVRA_UI_AUDIT=$work/ivan/audit xsession_wait_widget shown photoPreview 180
        TIVRA_UI_AUDIT=$work/ivan/audit win=$ivan xsession_tap previewSendButton
        TIVRA_UI_AUDIT=$work/ivan/audit xsession_wait_widget gone photoPreview
        ;;
    esac
}
# Downscaled pixels of $1 as a viewer shows it (its orientation applied, on white) against those of $2.
rmse() {
    convert "$1[0]" -auto-orient -background white -flatten -resize '48x48!' -depth 8 "$work/got.ppm"
    convert "$2[0]" -background white -flatten -resize '48x48!' -depth 8 "$work/want.ppm"
    { compare -metric RMSE "$work/got.ppm" "$work/want.ppm" null: 2>&1 || true; } | sed -n 's/.*(\(.*\)).*/\1/p'
}
frame_of() { ffmpeg -loglevel error -y -i "$1" -frames:v 1 "$2"; }

printf 'file\tsent\treceived\tupright/whole\tnote\n' >"$report/results.tsv"
count=0
for name in "${names[@]}"; do
    src=$set/$name
    before=$(newest || true)
    started=$(xsession_now_us)
    send "$src"
    count=$((count + 1))
    if ! xsession_wait_for 600 "$name received or failed in Maria's chat" ended "$count"; then
        printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$(stat -c %s "$src")" "-" "no" "no end in 600 s: $(last_row)" >>"$report/results.tsv"
        continue
    fi
    took=$((($(xsession_now_us) - started) / 1000000))
    xsession_settle "$win"
    xsession_shot "$win" "$report/row-$count-$name.png"
    row=$(last_row)
    if [ "${row%%|*}" = 100 ]; then
        printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$(stat -c %s "$src")" "-" "NO" "a plain text link ($row), ${took}s" >>"$report/results.tsv"
        continue
    fi
    got=$(newest || true)
    if [ -z "$got" ] || [ "$got" = "$before" ]; then
        printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$(stat -c %s "$src")" "-" "no" "row $row, no copy" >>"$report/results.tsv"
        continue
    fi
    path=$(where_is "$got")
    note="row $row; ${took}s; $got"
    case $name in
    *.mp4 | *.mov)
        frame_of "$path" "$report/recv-$count.png"
        d=$(rmse "$report/recv-$count.png" "$src.upright.png")
        sd=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$src")
        rd=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$path")
        errors=$({ ffmpeg -v error -i "$path" -f null - 2>&1 || true; } | wc -l)
        wh=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$path")
        note="$note; ${wh/,/x} stored, ${sd}s sent, ${rd}s received, $errors decode errors, frame RMSE $d"
        ok=$(awk -v d="$d" -v a="$sd" -v b="$rd" -v e="$errors" 'BEGIN { print (d < 0.12 && (a - b < 0.2 && b - a < 0.2) && e == 0) ? "yes" : "NO" }')
        ;;
    *)
        d=$(rmse "$path" "$src.upright.png")
        warn=$({ identify -regard-warnings "$path" 2>&1 >/dev/null || true; } | wc -l)
        info=$(identify -format '%m %wx%h orientation=%[orientation] ' "$path[0]" 2>/dev/null || true)
        frames=$({ identify "$path" 2>/dev/null || true; } | wc -l)
        note="$note; $info frames=$frames, RMSE $d, $warn decoder warnings"
        ok=$(awk -v d="$d" -v w="$warn" 'BEGIN { print (d < 0.12 && w == 0) ? "yes" : "NO" }')
        ;;
    esac
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$(stat -c %s "$src")" "$(stat -c %s "$path")" "$ok" "$note" >>"$report/results.tsv"
done

# The hostile host: each answer, for a fresh small photo each.
printf 'answer\trow (type state fileState result)\tkept\tnote\n' >"$report/hostile.tsv"
hostile() { # NAME DOWNLOADS DESCRIBE
    local name=$1 answer=$2 describe=$3 pic
    pic=$work/ivan/home/Pictures/hostile-$name.jpg
    convert -size 640x480 "plasma:fractal" -seed "$RANDOM" -quality 85 "$pic"
    xsession_ask "files/downloads?answer=$answer" >/dev/null
    xsession_ask "files/describe?$describe" >/dev/null
    local before
    before=$(ls "$work/maria/data/Pictures" | wc -l)
    send "$pic"
    count=$((count + 1))
    local state=ended
    xsession_wait_for 300 "the $name answer's row ends" ended "$count" || state="no end in 300 s"
    xsession_settle "$win"
    xsession_shot "$win" "$report/hostile-$name.png"
    xsession_ask "files/downloads?answer=none" >/dev/null
    xsession_ask "files/describe" >/dev/null
    local kept
    kept=$(ls -t "$work/maria/data/Pictures" | head -n $(($(ls "$work/maria/data/Pictures" | wc -l) - before)) | tr '\n' ' ')
    printf '%s\t%s\t%s\t%s\n' "$name" "$(last_row)" "${kept:--}" "$state; partial files: $(find "$work/maria/data" -name '*.part' -o -name '*.download' | wc -l)" >>"$report/hostile.tsv"
}
hostile short short ""
hostile corrupt corrupt ""
hostile endless endless ""
hostile renamed-desktop none "name=photo.jpg%00.desktop"
hostile renamed-sh none "name=x%00.sh"
hostile oversized none "size=10737418240"

# The apps' peak resident memory over the whole walk.
for who in ivan maria; do
    echo "$who $(awk '/VmHWM/ { print $2, $3 }' "/proc/${pid[$who]}/status")" >>"$report/peak-memory.txt"
done
quit_both
# Written since the start, outside the run's folder, the set and the report: what another process on the
# machine wrote shows too, so the list is read, not counted.
find / -xdev -newer "$stamp" -not -path '/proc/*' -not -path "$work/*" -not -path "$report/*" \
    -not -path "$set/*" 2>/dev/null | sort >"$report/outside-writes.txt" || true
# Inside the run's folder, what is not the apps' data, download or widget-list folders, logs or screenshots.
find "$work" -newer "$stamp" -type f -not -path "$work/*/data/*" -not -path "$work/*/home/Pictures/*" \
    -not -path "$work/*/home/Videos/*" -not -path "$work/*/audit/*" -not -name '*.log' -not -name '*.png' \
    -not -name '*.ppm' \
    2>/dev/null | sed "s|$work|RUN|" | sort >"$report/run-writes.txt" || true
find "$work" \( -name '*.desktop' -o -name '*.sh' \) 2>/dev/null | sed "s|$work|RUN|" >"$report/launchers.txt" || true
echo "outside walk: done"

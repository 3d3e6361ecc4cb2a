#!/usr/bin/env bash
# A photo's chunked upload over UVO, as two new users on the loopback network meet it: Alice and Bob each
# sign in with a UVO account. Alice picks a large picture in her chat with Bob and sends it. Every chunk
# goes up signed with her account's "a", "k", "ts" and "sig_sha256". The file host confirms only half of
# the first chunk (a short 201 range): the next chunk starts where the host stands. It answers the third
# chunk with a 500: the photo fails once, shows its error mark and is not taken up again by itself. Try
# Again from the mark's sheet completes the upload; the link reaches the server as a file link with the
# file's u-link code, and Bob's chat shows the photo row with the very file the host holds.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

shots=$work/shots
mkdir -p "$shots"

sharing_users="alice bob"
source "$(dirname "$0")/sharingapps.sh"
# Each app lists the widgets it shows in a folder of its own; as $1 makes user $1's app the one the taps
# and waits go to.
as() {
    win=${window[$1]}
    TIVRA_UI_AUDIT=$work/$1/audit
    XSESSION_APP_LOG=$work/$1.log
}
online() { grep -q "account $1 online" "$work/$1.log"; }
# User $1's app started with its window at x = $2 (beside the other, never over it: its pixels are read
# from the screen), and signed in with the UVO account $1 (password "$1-pass").
start_signed_in() {
    mkdir -p "$work/$1/audit"
    TIVRA_UI_AUDIT=$work/$1/audit start_app "$1"
    xdotool windowmove --sync "${window[$1]}" "$2" 0
    as "$1"
    xsession_sign_in_form loginUVOButton "$1" "$1-pass"
    xsession_wait_for 60 "$1 online" online "$1"
}
shot() { xsession_settle "${window[$1]}" && xsession_shot "${window[$1]}" "$shots/$2.png"; }
query() { sqlite3 -readonly "$work/$1/data/Documents/Tivra.sqlite" "$2" 2>/dev/null; }
# "file state|state" of $1's photo messages (sent with $2 = 1, received with 0).
photo() { query "$1" "SELECT fileMessageState, state FROM message WHERE type IN (500, 510) AND outgoing = $2;"; }

start_signed_in alice 0
start_signed_in bob 400
# Each list shows the other online (the second row, below the bot's).
as alice
xsession_await Bob
xsession_wait_for 60 "Bob online in Alice's list" is_green "$win" 337 185
as bob
xsession_await Alice
xsession_wait_for 60 "Alice online in Bob's list" is_green "$win" 337 185
# Bob's chat with Alice is open: the photo that comes is fetched at once.
xsession_tap Alice
xsession_await chatInputPanel

# Blue above, yellow below, the lower half noise: a picture of well over a megabyte, several chunks.
convert -size 1200x900 gradient:blue-yellow \( -size 1200x450 xc:gray +noise Random \) -geometry +0+450 \
    -composite -quality 100 "$work/alice/home/Pictures/lake.jpg"
# The host confirms half of the first chunk, takes the second whole and answers the third with a 500.
xsession_ask "files/upload?faults=short,none,500" >/dev/null

as alice
xsession_tap Bob
xsession_await chatInputPanel
xsession_settle "$win"
xsession_click "$win" 340 615 # the quick attach menu
xsession_settle "$win"
xsession_click "$win" 271 502 # "from the album"
xsession_album_pick "$work/alice/home/Pictures/lake.jpg"
xsession_wait_for 60 "the photo in Alice's preview" is_blue "$win" 180 240
xsession_settle "$win"
xsession_click "$win" 294 613 # Send, at the right of the preview's bar

# The 500 fails the photo (state 5) and its row shows the error mark.
failed() { [ "$(photo alice 1 | cut -d'|' -f2)" = 5 ] && xsession_shown errorButton; }
xsession_wait_for 120 "Alice's photo failed with its error mark" failed
shot alice failed
chunks=$(xsession_ask files/chunks)
# "status first-byte last-byte total size" of chunk $1.
chunk() { sed -n "$1p" <<<"$chunks" | sed -E 's/^([0-9]+) bytes_([0-9]+)-([0-9]+)\/([0-9]+) ([0-9]+) .*/\1 \2 \3 \4 \5/'; }
read -r status1 first1 last1 total size1 <<<"$(chunk 1)"
read -r status2 first2 _ _ _ <<<"$(chunk 2)"
read -r status3 _ _ _ _ <<<"$(chunk 3)"
[ "$status1 $first1" = "201 0" ] && [ "$size1" = $((last1 + 1)) ] && [ "$total" -gt $((3 * size1)) ] ||
    { echo "$chunks"; echo "the first chunk is not the start of a file of several chunks"; exit 1; }
[ "$first2" = $((size1 / 2)) ] && [ "$status2" = 201 ] ||
    { echo "$chunks"; echo "the second chunk does not start where the short range ended"; exit 1; }
[ "$status3" = 500 ] && [ "$(grep -c . <<<"$chunks")" = 3 ] ||
    { echo "$chunks"; echo "the upload did not stop at the 500"; exit 1; }

# It stays failed: when Alice opens the mark's sheet, no chunk has gone since, and the row still failed.
xsession_tap errorButton
xsession_await retrySheet
shot alice retry-sheet
[ "$(xsession_ask files/chunks)" = "$chunks" ] || { xsession_ask files/chunks; echo "the failed upload went on by itself"; exit 1; }
[ "$(photo alice 1 | cut -d'|' -f2)" = 5 ] || { photo alice 1; echo "the failed photo did not stay failed"; exit 1; }
xsession_tap popupButton0 # "Повторить"
xsession_gone retrySheet

# Try Again completes it: the host holds the file whole, and Bob's chat shows it.
sent() { [ "$(photo alice 1 | cut -d'|' -f1)" = 1 ]; }
xsession_wait_for 120 "Alice's photo uploaded after Try Again" sent
received() { [ "$(photo bob 0)" = "1|2" ]; }
xsession_wait_for 120 "the photo received in Bob's store" received
as bob
# The thumbnail's blue upper half, in the first row under the chat's date (its lower half is noise).
xsession_wait_for 60 "the photo row in Bob's chat" is_blue "$win" 100 110
shot bob chat
shot alice sent
chunks=$(xsession_ask files/chunks)
last=$(chunk "$(grep -c . <<<"$chunks")")
read -r status _ lastbyte _ _ <<<"$last"
[ "$status $lastbyte" = "200 $((total - 1))" ] || { echo "$chunks"; echo "the last chunk did not complete the file"; exit 1; }
# Every chunk, also after Try Again, carries the account's signature.
while read -r line; do
    query=${line##* }
    for key in a k ts sig_sha256; do
        grep -Eq "(^|&)$key=[^&]" <<<"$query" || { echo "$line"; echo "a chunk without $key"; exit 1; }
    done
done <<<"$chunks"
files=$(xsession_ask files/state | grep '^file ')
[ "$(grep -c . <<<"$files")" = 1 ] || { echo "$files"; echo "not one file on the host"; exit 1; }
read -r _ _ size md5 _ <<<"$files"
[ "$size" = "$total" ] || { echo "$files"; echo "the host's file is not the uploaded size"; exit 1; }
shared=$(find "$work/bob/data" -path '*fileXferCache/sharedFiles/*' -type f)
[ "$(md5sum <"$shared" | cut -d' ' -f1)" = "$md5" ] || { echo "$shared"; echo "Bob's file is not the host's"; exit 1; }
# The link reached the UVO server as a file link that carries the host's u-link code of that file, once.
read -r _ code _ <<<"$files"
links=$(xsession_ask uvo/filelinks)
[ "$links" = "alice bob $code" ] || { echo "$links"; echo "no one file link with the file's u-link code"; exit 1; }

# The journal, for the log: each chunk's answer and range.
cut -d' ' -f1-3 <<<"$chunks"
quit_both
echo "sharing uvo e2e: ok"

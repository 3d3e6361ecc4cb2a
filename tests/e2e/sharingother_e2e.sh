#!/usr/bin/env bash
# Links that are not photos or videos, as a new user meets them: with his chat with Maria open, Ivan gets
# from her links that only look like the file host's (its name in the link's user part or path, or a
# longer name that starts with it or resembles it) and then a link to a PDF file the file host really
# holds. All of them end as plain text rows (type 100): the look-alikes are never taken for file links
# (file state 0), and the PDF's link turns into a received text once its description is read, but
# no file is downloaded or stored; the look-alikes cause no request, neither at a listener of this test's
# own that two of them point to, nor at the file host.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

host=http://$(awk -F= '/^\[/ { section = $0 } section == "[files]" && $1 == "address" { print $2 }' "$TESTNET_CONFIG")
[ "$host" != http:// ] || { cat "$TESTNET_CONFIG"; echo "no file host address in the configuration"; exit 1; }

source "$(dirname "$0")/sharingapps.sh"
shots=$work/shots
mkdir -p "$shots"

start_both

# A loopback listener that counts the connections it is offered (one line each in $work/lookalike.log).
python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    with open(sys.argv[1], "a") as log:
        log.write("connection\n")
    c.close()
' "$work/lookalike.log" >"$work/lookalike.port" &
XSESSION_PIDS+=" $!"
listening() { [ -s "$work/lookalike.port" ]; }
xsession_wait_for 10 "the look-alike listener" listening
port=$(cat "$work/lookalike.port")
# The listener counts: a connection to it is seen.
curl -s --max-time 5 "http://127.0.0.1:$port/" >/dev/null || true
counted() { [ "$(wc -l <"$work/lookalike.log" 2>/dev/null)" = 1 ]; }
xsession_wait_for 10 "the look-alike listener to count a connection" counted
: >"$work/lookalike.log"

# The PDF, uploaded to the file host as one chunk, as an app would: its code.
printf '%%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%%%EOF\n' >"$work/paper.pdf"
size=$(stat -c %s "$work/paper.pdf")
code=$(curl -sf --max-time 10 -X POST "$host/upload/1" -H "X-Content-Range: bytes 0-$((size - 1))/$size" \
    -H "Session-ID: pdf" -H 'Content-Disposition: attachment; filename="paper.pdf"' \
    --data-binary @"$work/paper.pdf" | sed -n 's/^linkcode=\([A-Za-z0-9]*\)&.*/\1/p')
[ -n "$code" ] || { echo "the file host took no PDF"; exit 1; }
describe=$(curl -sf --max-time 10 "$host/get/$code?json=1&meta=1")
grep -q '"mime":"application/pdf"' <<<"$describe" || { echo "$describe"; echo "the host does not call it a PDF"; exit 1; }

lookalikes=(
    "http://files.kvim.test@127.0.0.1:$port/get/lookalike1"
    "http://127.0.0.1:$port/files.kvim.test/get/lookalike2"
    "http://files.kvim.test.evil.test/get/lookalike3"
    "http://filesXkvim.test/get/lookalike4"
)
pdf="http://files.kvim.test/get/$code"

# Ivan's chat with Maria (the first contact) is open: a file link that comes in is looked at at once.
xsession_click "${window[ivan]}" 180 120
xsession_settle "${window[ivan]}"

# Maria's chat with Ivan: his is the contacts' row that is not the bot's (names with a space are not
# listed by name).
win=${window[maria]}
xsession_settle "$win"
read -r x y <<<"$(awk '$1 == "Эхо-бот" { bot = $3 } $1 == "KVContact.cell.identifier" { row[$3] = ($2 + int($4 / 2)) " " ($3 + int($5 / 2)) }
    END { for (top in row) if (top != bot) print row[top] }' "$TIVRA_UI_AUDIT/widgets.txt")"
xsession_click "$win" "$x" "$y"
xsession_await chatInputPanel

query() { sqlite3 -readonly "$work/$1/data/Documents/Tivra.sqlite" "$2" 2>/dev/null; }
sent_by_maria() { [ "$(query maria "SELECT count(*) FROM message WHERE outgoing = 1 AND text = '$1';")" = 1 ]; }
# Maria sends text $1 from her chat: pasted into the input (typed keys can be lost under load) until the
# send button shows, then sent; returns once her store holds it.
send() {
    local attempt
    printf '%s' "$1" | xclip -selection clipboard >/dev/null 2>&1
    for attempt in 1 2 3; do
        xsession_tap chatInputPanel
        xdotool key --window "$win" ctrl+a BackSpace ctrl+v
        xsession_wait_for 5 "the send button" xsession_shown sendButton && break
    done
    xsession_tap sendButton
    xsession_wait_for 30 "Maria's text in her store" sent_by_maria "$1"
}
for link in "${lookalikes[@]}"; do send "$link"; done
send "$pdf"
xsession_settle "$win"
xsession_shot "$win" "$shots/maria-chat.png"

from_maria="pid LIKE '%|mmp|maria@example.test' AND outgoing = 0"
# "type|state" and "type|file state" of the message from Maria with text $1.
row() { query ivan "SELECT type, state FROM message WHERE $from_maria AND text = '$1';"; }
file_row() { query ivan "SELECT type, fileMessageState FROM message WHERE $from_maria AND text = '$1';"; }
# The PDF is last: once it has become text, every link before it has been looked at too.
settled() { [ "$(row "$pdf")" = "100|2" ]; }
xsession_wait_for 120 "the PDF link as a plain text row" settled
for link in "${lookalikes[@]}"; do
    [ "$(file_row "$link")" = "100|0" ] ||
        { echo "$link: $(file_row "$link")"; echo "a look-alike link was taken for a file link"; exit 1; }
done
[ "$(query ivan "SELECT count(*) FROM message WHERE $from_maria;")" = 5 ] ||
    { query ivan "SELECT type, fileMessageState, text FROM message WHERE $from_maria;"; echo "not five rows"; exit 1; }
xsession_settle "${window[ivan]}"
xsession_shot "${window[ivan]}" "$shots/ivan-chat.png"

# Nothing was downloaded or stored, and no look-alike reached a host.
files=$(find "$work/ivan/data" -path '*fileXferCache*' -type f 2>/dev/null)
[ -z "$files" ] || { echo "$files"; echo "a file was stored for a link that is not a photo or video"; exit 1; }
requests=$(xsession_ask files/requests)
[ "$(xsession_ask files/state | sed -n 's/^downloads //p')" = 0 ] || { echo "$requests"; echo "a file was downloaded"; exit 1; }
# Its description: asked for once by this test, then by the app.
[ "$(awk -v p="/get/$code" '$2 == p { print $1 }' <<<"$requests")" -ge 2 ] ||
    { echo "$requests"; echo "the app never read the PDF's description"; exit 1; }
! grep -q lookalike <<<"$requests" || { echo "$requests"; echo "a look-alike link reached the file host"; exit 1; }
[ ! -s "$work/lookalike.log" ] || { echo "a look-alike link reached its host"; exit 1; }

quit_both
echo "sharing other links e2e: ok"

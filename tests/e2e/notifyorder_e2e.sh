#!/usr/bin/env bash
# Messages to a window that is away, as the desktop's notification server shows them: Ivan is signed in
# on the loopback network and another window has the focus. Maria sends him, in one burst, a text with
# the emoticon ":-)" (as a KVIM app sends it, the network's element for it), a photo (a link to the file
# host, which holds a JPEG) and three texts. Each becomes one notification "Мария Смирнова: ...", in the
# order they were sent: the emoticon as its emoji, the photo by the name of its kind as the message has it
# when it is stored (a link's kind is known once its description is read: "Файл"), a text by its start;
# a name or text whose direction overrides would reorder it does not. At most one of them asks for a
# sound in any second (by the notification server's clock, with 100 ms for the bus).
set -euo pipefail
build=$1
here="$(dirname "$0")"
if [ -z "${TIVRA_NOTIFY_BUS:-}" ]; then
    exec env TIVRA_NOTIFY_BUS=1 dbus-run-session -- "$0" "$@"
fi
source "$here/../../scripts/xsession.sh"
xsession_begin "$build" testnet
: >"$work/notifications"
: >"$work/timed"
"$build/fakenotify" "$work/notifications" "$work/timed" &
XSESSION_PIDS+=" $!"
has_server() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null | grep -q true
}
xsession_wait_for 10 "the notification server" has_server

host=http://$(awk -F= '/^\[/ { section = $0 } section == "[files]" && $1 == "address" { print $2 }' "$TESTNET_CONFIG")
convert -size 320x240 gradient:blue-yellow "$work/photo.jpg"
size=$(stat -c %s "$work/photo.jpg")
code=$(curl -sf --max-time 10 -X POST "$host/upload/1" -H "X-Content-Range: bytes 0-$((size - 1))/$size" \
    -H "Session-ID: photo" -H 'Content-Disposition: attachment; filename="photo.jpg"' \
    --data-binary @"$work/photo.jpg" | sed -n 's/^linkcode=\([A-Za-z0-9]*\)&.*/\1/p')
[ -n "$code" ] || { echo "the file host took no photo"; exit 1; }

export TIVRA_UI_AUDIT="$work/audit"
xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
xsession_settle "$win"
"$build/blank_window" &
XSESSION_PIDS+=" $!"
blank=$(xdotool search --sync --onlyvisible --name '^Blank' | head -n 1)
xdotool windowmove "$blank" 400 0
# The app's window in front on its chats tab, then the other one: the app is away.
xdotool windowfocus --sync "$win"
xsession_click "$win" 135 615
xsession_settle "$win"
xdotool windowfocus --sync "$blank"
away() { [ "$(grep -o 'the app is [a-z]*' "$work/app.log" | tail -n 1)" = "the app is away" ]; }
xsession_wait_for 20 "the app to be away" away

# The text goes in the query with every byte but letters and digits escaped (the control reads "+" as
# it stands).
send() {
    local text
    text=$(printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n' | sed 's/\(..\)/%\1/g')
    xsession_ask "send?from=maria@example.test&to=ivan@example.test&text=$text" >/dev/null
}
smile="<SMILE>id=426 alt=':Улыбаюсь:'</SMILE>"
send "привет $smile"
send "http://files.kvim.test/get/$code"
send "раз"
send "два"
send "$(printf 'три \342\200\256evil\342\200\254.exe')" # U+202E evil U+202C .exe
count() { [ "$(wc -l <"$work/notifications")" -ge 5 ]; }
xsession_wait_for 60 "five notifications" count || { cat "$work/notifications"; sqlite3 -readonly "$work/data/Documents/Tivra.sqlite" "SELECT pid, type, outgoing, text FROM message;"; exit 1; }
shown=$(perl -CSD -pe 's/[\x{2068}\x{2069}]//g' "$work/notifications")
expected=$(printf '%s\n' 'Тивра|Мария Смирнова: привет 😀' 'Тивра|Мария Смирнова: Файл' \
    'Тивра|Мария Смирнова: раз' 'Тивра|Мария Смирнова: два' 'Тивра|Мария Смирнова: три evil.exe')
[ "$shown" = "$expected" ] || { cat "$work/notifications"; echo "notify order: not the expected notifications"; exit 1; }
# Sounds: the first asks for one; any two that do are a second apart.
awk '$2 == "sound" { if (last != "" && $1 - last < 900) { print "sounds " last " and " $1; bad = 1 } last = $1; n++ }
     END { if (n < 1) { print "no sound"; bad = 1 } exit bad }' "$work/timed" ||
    { cat "$work/timed"; echo "notify order: more than one sound a second"; exit 1; }
first=$(awk 'NR == 1 { print $2 }' "$work/timed")
[ "$first" = sound ] || { cat "$work/timed"; echo "notify order: the first notification has no sound"; exit 1; }
cut -d' ' -f1,2 "$work/timed"
xsession_app_quit "$work/app.log"
echo "notify order e2e: ok"

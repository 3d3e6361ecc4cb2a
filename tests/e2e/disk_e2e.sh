#!/usr/bin/env bash
# The data folder on a small file system of its own (a tmpfs; needs root): a full disk at start, a
# read-only folder and a store locked by another program. Each time the app starts with its account,
# the log and the window say what is wrong, nothing is set aside, and once the trouble has passed the
# store still holds every chat item it had. Then a disk that fills while the app runs: an offline
# backlog taken on a full disk and the app killed (the server keeps what never reached the disk), a
# live burst and a text typed on a full disk: once room returns every text the server accepted is
# stored exactly once, and the typed one reached the server once and its row says delivered.
set -euo pipefail
build=$1
export QT_LOGGING_RULES="tivra.files.debug=true"
if [ "$(id -u)" -ne 0 ]; then
    echo "disk e2e: skipped (needs root to mount a small file system)"
    exit 77
fi
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_TRACE_START=1
disk=$work/disk
mkdir -p "$disk"
mount -t tmpfs -o size=48m,mode=0700 tmpfs "$disk"
locker=
unmount() {
    [ -n "$locker" ] && kill "$locker" 2>/dev/null
    umount -l "$disk" 2>/dev/null || true
}
trap 'unmount; xsession_end' EXIT

# The app lists the widgets it shows, which the sign-in and the taps find by name.
export TIVRA_UI_AUDIT="$work/audit"
start() {
    : >"$work/app.log"
    xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$disk/data"
}
# Every wait ends when the app does; one that gives up shows the end of the app's log.
XSESSION_ALIVE=xsession_app_alive
XSESSION_ON_TIMEOUT='tail -n 30 "$work/app.log"'
wait_log() { xsession_wait_for 30 "\"$1\" in the log" grep -q -e "$1" "$work/app.log"; }
store=$disk/data/Documents/Tivra.sqlite
items() { sqlite3 "$store" "SELECT count(*) FROM message"; }
nothing_set_aside() {
    if find "$disk/data" -name '*.damaged-*' | grep -q .; then
        find "$disk/data" -name '*.damaged-*'
        echo "$1: something was set aside"
        return 1
    fi
}

# A signed-in folder whose store holds 120 chat items.
start
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
xsession_app_quit "$work/app.log"
sqlite3 "$store" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
    INSERT INTO message (localId, type, time, text, pid, outgoing, wasRead)
    SELECT 900000 + i, 100, 1767225600000 + i * 1000, 'сообщение ' || i,
           'ivan@example.test|mmp|maria@example.test', 0, 1 FROM n"
[ "$(items)" -ge 120 ] || { echo "the store was not filled"; exit 1; }
before=$(items)

# A full disk at start.
head -c 60m /dev/zero >"$disk/filler" 2>/dev/null || true
start
wait_log "tivra-start: contact list on screen"
wait_log "the disk is full"
xsession_shot "$win" "$work/full.png"
xsession_app_quit "$work/app.log"
nothing_set_aside "full disk"
rm -f "$disk/filler"
[ "$(items)" -eq "$before" ] || { echo "full disk: $(items) of $before chat items left"; exit 1; }

# A read-only folder: the app says so and starts all the same, and the work that reads the store later
# (the file transfers' first pass) leaves the store that did not open alone.
mount -o remount,ro "$disk"
start
wait_log "is read-only"
wait_log "tivra-start: contact list on screen"
xsession_wait_for 60 "the file transfers' first pass" grep -q "the first pass over the file work ended" "$work/app.log"
[ "$(grep -c "Tivra.sqlite cannot be used now" "$work/app.log")" = 1 ] || {
    grep "Tivra.sqlite" "$work/app.log"
    echo "read-only folder: the store's trouble was not told exactly once"
    exit 1
}
xsession_app_quit "$work/app.log"
mount -o remount,rw "$disk"
nothing_set_aside "read-only folder"
[ "$(items)" -eq "$before" ] || { echo "read-only folder: $(items) of $before chat items left"; exit 1; }

# A store that another program keeps locked: told, left in place, and written again once released.
python3 - "$store" "$work/locked" <<'PY' &
import sqlite3, sys, time, os
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA locking_mode=EXCLUSIVE")
db.execute("BEGIN EXCLUSIVE")
db.execute("UPDATE message SET wasRead = wasRead")
open(sys.argv[2], "w").write("locked")
while os.path.exists(sys.argv[2]):
    time.sleep(0.05)
db.execute("COMMIT")
db.close()
PY
locker=$!
for _ in $(seq 1 100); do [ -e "$work/locked" ] && break; sleep 0.05; done
start
wait_log "another program keeps it locked"
wait_log "tivra-start: contact list on screen"
rm -f "$work/locked"
wait "$locker"
locker=
xsession_app_quit "$work/app.log"
nothing_set_aside "locked store"
[ "$(items)" -eq "$before" ] || { echo "locked store: $(items) of $before chat items left"; exit 1; }

control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
ask() { curl -sf --max-time 10 "$control/$1"; }
online() { [ "$(ask "online?login=ivan@example.test")" = 1 ]; }
# The number of rows of the texts whose words begin with $1 (and which are outgoing with "sent").
count_like() {
    sqlite3 -readonly "$store" "SELECT count(*) FROM message WHERE text LIKE '$1%'${2:+ AND outgoing = 1}"
}
fill() { head -c 60m /dev/zero >"$disk/filler" 2>/dev/null || true; }
# Every text with the prefix $1 that the server accepted for the app is stored exactly once.
stored_once() {
    ask "deliveries?login=ivan@example.test" | cut -d' ' -f5- | grep -F -- "$1" | grep "^$1" | sort >"$work/accepted" || true
    sqlite3 -readonly "$store" "SELECT text FROM message WHERE outgoing = 0 AND text LIKE '$1%'" | sort >"$work/kept"
    [ -s "$work/accepted" ] && cmp -s "$work/accepted" "$work/kept"
}

# An offline backlog taken on a full disk, the app killed: nothing was let go that was not on disk.
ask "backlog?from=olga@example.test&to=ivan@example.test&prefix=fo&count=150" >/dev/null
fill
start
xsession_wait_for 120 "the account online" online
wait_log "the disk is full"
xsession_app_kill
rm -f "$disk/filler"
start
nothing_kept() { [ "$(ask "offline?login=ivan@example.test")" = 0 ]; }
xsession_wait_for 120 "the backlog stored once" stored_once fo
xsession_wait_for 120 "the server keeping nothing" nothing_kept

# A live burst and a typed text while the disk is full; the window says so; room returns.
xsession_app_quit "$work/app.log"
start
xsession_wait_for 120 "the account online" online
xsession_tap Эхо-бот
xsession_wait_widget shown chatInputPanel
fill
ask "send?from=maria@example.test&to=ivan@example.test&prefix=fb-m&count=100" >/dev/null
ask "send?from=sergey@example.test&to=ivan@example.test&prefix=fb-s&count=100" >/dev/null
# Keys typed while the window is still taking the click can go astray on a loaded machine: typed again
# until the send button shows.
for _ in 1 2 3; do
    xsession_tap chatInputPanel
    xdotool key --window "$win" ctrl+a BackSpace
    xdotool type --window "$win" --delay 5 "fs typed on a full disk"
    for _ in $(seq 1 50); do [ -n "$(xsession_where sendButton)" ] && break 2; sleep 0.1; done
done
xsession_tap sendButton
wait_log "the disk is full"
xsession_shot "$win" "$work/full-while-running.png"
[ -z "${DISK_SHOTS:-}" ] || cp "$work/full-while-running.png" "$DISK_SHOTS/"
rm -f "$disk/filler"
typed_delivered() {
    [ "$(sqlite3 -readonly "$store" "SELECT count(*) FROM message WHERE outgoing = 1 AND state = 8 AND text = 'fs typed on a full disk'")" = 1 ]
}
xsession_wait_for 120 "the burst stored once" stored_once fb-
xsession_wait_for 120 "the typed text delivered" typed_delivered
xsession_wait_for 120 "the answer stored once" stored_once "Эхо: fs"
xsession_app_quit "$work/app.log"
nothing_set_aside "a disk that filled while running"
stored_once fb- || { echo "the burst is not stored exactly once"; exit 1; }
[ "$(count_like 'fs typed' sent)" = 1 ] || { echo "the typed text is stored $(count_like 'fs typed' sent) times"; exit 1; }
reached=$(ask "sent?login=ivan@example.test" | awk '$5 == "fs" && $6 == "typed" { print $1 }')
[ "$reached" = 1 ] || { echo "the typed text reached the server ${reached:-0} times"; exit 1; }
echo "disk e2e: ok"

#!/usr/bin/env bash
# The data folder on a small file system of its own (a tmpfs; needs root): a full disk at start, a
# read-only folder and a store locked by another program. Each time the app starts with its account,
# the log and the window say what is wrong, nothing is set aside, and once the trouble has passed the
# store still holds every chat item it had.
set -euo pipefail
build=$1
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

start() {
    : >"$work/app.log"
    xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$disk/data"
}
wait_log() {
    for _ in $(seq 1 300); do
        grep -q -e "$1" "$work/app.log" && return 0
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    tail -n 30 "$work/app.log"
    echo "no \"$1\" in the log"
    return 1
}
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
xsession_settle "$win"
xsession_click "$win" 338 22 # leaves the first-run tour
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

# A read-only folder: the app says so and starts all the same.
mount -o remount,ro "$disk"
start
wait_log "is read-only"
wait_log "tivra-start: contact list on screen"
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
echo "disk e2e: ok"

#!/usr/bin/env bash
# What an idle app costs while its store holds failed transfers: for each program given, one start on a
# data folder without file messages and one on a data folder with a failed outgoing photo and a failed
# download, both of which keep the retry date of their last try, in the past. Each start runs in an X
# server of its own; all run side by side. After the file manager's start (10 s after the window becomes
# active) and a settling wait, it reads the CPU time used over SECONDS without input, then, for another
# SECONDS, counts the store's read transactions: the read locks that SQLite takes on the store's -shm
# file (one for each read transaction; the reads themselves come from SQLite's page cache).
#
#   bench/Classes/filesharing/idlefiles.sh SECONDS PROGRAM...     (for example 120 build/tivra)
set -euo pipefail
seconds=${1:?seconds}
shift
[ "$#" -ge 1 ] || { echo "usage: $0 SECONDS PROGRAM..." >&2; exit 2; }
root=$(dirname "$(dirname "$(dirname "$(dirname "$(realpath "$0")")")")")
# shellcheck source=../../../scripts/xsession.sh
source "$root/scripts/xsession.sh"
tick=$(getconf CLK_TCK)

# CPU ticks (user + system) of process $1.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The two failed file messages of a chat, as the manager leaves them: state failed (5), file state 8
# (waiting for the host to make the photo available) and 5 (download), retry dates an hour ago.
seed_failed() {
    local store=$1 past
    past=$((($(date +%s) - 3600) * 1000))
    sqlite3 "$store" <<SQL
INSERT INTO message (type, state, result, time, text, pid, outgoing, fileMessageState, fileOperationRetryDate)
VALUES (500, 5, 2000, $past, '', 'ivan@example.test|mmp|maria@example.test', 1, 8, $past),
       (500, 5, 2000, $past, 'http://files.example.invalid/get/a1', 'ivan@example.test|mmp|maria@example.test',
        0, 5, $past);
SQL
}

# One measured start: program $1, label $2, "failed" or "none" as $3; prints one result line.
measure() {
    local program=$1 label=$2 rows=$3 data log pid store before after shm locks
    data=$(mktemp -d)
    log="$data/app.log"
    xsession_start
    # A first start makes the data folder and its store; the rows go in while the app is closed.
    "$program" --data-dir "$data" >>"$log" 2>&1 &
    pid=$!
    store="$data/Documents/Tivra.sqlite"
    for _ in $(seq 1 200); do [ -f "$store" ] && break; sleep 0.1; done
    sleep 2
    kill -TERM "$pid"
    wait "$pid" || true
    [ "$rows" = failed ] && seed_failed "$store"
    "$program" --data-dir "$data" >>"$log" 2>&1 &
    pid=$!
    win=$(timeout 40 bash -c 'source "$0"; xsession_window' "$XSESSION_HELPERS")
    xdotool windowfocus --sync "$win"
    sleep 20
    before=$(cpu_ticks "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    strace -f -qq -e trace=fcntl -o "$data/fcntl.txt" -p "$pid" &
    local tracer=$!
    sleep "$seconds"
    kill -INT "$tracer"
    wait "$tracer" || true
    # The descriptor of the -shm file, from the app's open files.
    shm=
    for fd in /proc/"$pid"/fd/*; do
        if [ "$(readlink "$fd")" = "$store-shm" ]; then
            shm=$(basename "$fd")
            break
        fi
    done
    locks=$(grep -c "fcntl($shm, F_SETLK, {l_type=F_RDLCK" "$data/fcntl.txt" || true)
    kill -TERM "$pid"
    wait "$pid" || true
    xsession_stop || true
    awk -v l="$label" -v r="$rows" -v c=$((after - before)) -v t="$tick" -v s="$seconds" -v k="$locks" \
        'BEGIN { printf "%-28s %-7s CPU %.2f %% (%d ticks in %d s)  read transactions %.1f a minute (%d in %d s)\n",
                 l, r, 100 * c / t / s, c, s, 60 * k / s, k, s }'
    rm -rf "$data"
}

results=$(mktemp -d)
n=0
for program in "$@"; do
    for rows in none failed; do
        n=$((n + 1))
        (measure "$program" "$program" "$rows" >"$results/$n") &
    done
done
wait
cat "$results"/*
rm -rf "$results"

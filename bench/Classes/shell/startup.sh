#!/usr/bin/env bash
# Starts the app and an empty Qt Widgets window as processes in a real X server, RUNS times each, and
# prints for each: the time from launch to its window on screen, its memory (RSS) once settled and its
# CPU use while idle for IDLE seconds. The app runs twice: on an empty data folder (the welcome screen)
# and signed in to the loopback network (the contact list). Usage: startup.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
runs=${RUNS:-5}
idle=${IDLE:-10}
source "$(dirname "$0")/../../../scripts/xsession.sh"
work=$(mktemp -d)
trap 'xsession_testnet_stop; xsession_stop; rm -rf "$work"' EXIT
xsession_start
xsession_testnet_start "$build" "$work"

now_ms() { date +%s%3N; }
rss_mib() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
anon_mib() { awk '/RssAnon/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure NAME TITLE COMMAND...: prints "NAME start_ms rss_mib anon_mib idle_cpu_percent" for one run.
measure() {
    local name=$1 title=$2
    shift 2
    local t0 pid t1 before after hz
    t0=$(now_ms)
    "$@" >>"$work/$name.log" 2>&1 &
    pid=$!
    # Polled every 10 ms: xdotool's own wait looks only twice a second.
    until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
        sleep 0.01
    done
    t1=$(now_ms)
    sleep 3
    hz=$(getconf CLK_TCK)
    before=$(cpu_ticks "$pid")
    sleep "$idle"
    after=$(cpu_ticks "$pid")
    echo "$name $((t1 - t0)) $(rss_mib "$pid") $(anon_mib "$pid") $(awk -v d=$((after - before)) -v hz="$hz" -v s="$idle" 'BEGIN { printf "%.2f", 100 * d / hz / s }')"
    kill -TERM "$pid"
    wait "$pid" || true
}

# A data folder signed in once through the window, for the runs on the contact list.
"$build/tivra" --config "$TESTNET_CONFIG" --data-dir "$work/signed" >"$work/signin.log" 2>&1 &
app=$!
win=$(xsession_window)
xsession_settle "$win"
xsession_click "$win" 338 22
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
xsession_settle "$win"
kill -TERM "$app"
wait "$app" || true

{
    for i in $(seq 1 "$runs"); do
        measure blank '^Blank' "$build/blank_window"
        rm -rf "$work/empty"
        measure welcome '^Tivra' "$build/tivra" --config "$TESTNET_CONFIG" --data-dir "$work/empty"
        measure contacts '^Tivra' "$build/tivra" --config "$TESTNET_CONFIG" --data-dir "$work/signed"
    done
} | tee "$work/runs.txt"
echo
echo "medians: window, start ms, RSS MiB, private (anonymous) MiB, idle CPU %"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for name in blank welcome contacts; do
    row=$name
    for column in 2 3 4 5; do
        row="$row $(awk -v n="$name" -v c="$column" '$1 == n { print $c }' "$work/runs.txt" | median)"
    done
    echo "$row"
done

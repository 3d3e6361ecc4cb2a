#!/usr/bin/env bash
# Compares the start's steps of two or more builds of the app: starts each build's tivra in turn, RUNS
# times, on a copy of the signed-in data folder with 2,000 contacts and 100,000 messages, in one X
# server (Xvfb) with startup_server as its network, and prints each start's steps (TIVRA_TRACE_START),
# its memory once settled, and then per build the medians of every step and of the time from the
# "engine" mark to the contact list on screen. Alternating the builds spreads the machine's swings
# over all of them.
# Usage: startsteps.sh BUILD_DIR...   (the first build also provides startup_server)
# DATA=DIR holds the signed-in folders that startup.sh made (DIR/large); RUNS (7) and SETTLE (seconds
# before the memory is read, 3) change the runs.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR..." >&2; exit 2; }
runs=${RUNS:-7}
settle=${SETTLE:-3}
data=${DATA:?DATA must name the folder with the signed-in data (see startup.sh)}
[ -e "$data/large/.ready" ] || { echo "$data/large is not ready: run startup.sh with DATA=$data first" >&2; exit 1; }
source "$(dirname "$0")/../../../scripts/xsession.sh"
unset QT_XCB_GL_INTEGRATION
work=$(mktemp -d)
server=
app=
trap '[ -n "$app" ] && kill "$app" 2>/dev/null; [ -n "$server" ] && kill "$server" 2>/dev/null; xsession_stop; rm -rf "$work"' EXIT
xsession_start
xsession_server_start "$work/server.log" "$work/tivra.ini" "$1/startup_server" --contacts 2000
server=$TESTNET_PID
# The app writes its data folder; the kept one stays as it is.
cp -a "$data/large" "$work/large"

# One line per start: "BUILD rss=MIB anon=MIB STEP=MS ..." with the steps' words joined by "_".
for _ in $(seq 1 "$runs"); do
    for build in "$@"; do
        TIVRA_TRACE_START=1 "$build/tivra" --config "$work/tivra.ini" --data-dir "$work/large" >"$work/run.log" 2>&1 &
        app=$!
        for _ in $(seq 1 500); do
            grep -q '^tivra-start: contact list on screen ' "$work/run.log" && break
            kill -0 "$app" 2>/dev/null || break
            sleep 0.02
        done
        sleep "$settle"
        rss=$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$app/status")
        anon=$(awk '/RssAnon/ { printf "%.1f", $2 / 1024 }' "/proc/$app/status")
        echo "$build rss=$rss anon=$anon $(awk '/^tivra-start: / {
            step = $2; for (i = 3; i < NF - 1; i++) step = step "_" $i; printf "%s=%s ", step, $(NF - 1) }' "$work/run.log")"
        kill -TERM "$app"
        wait "$app" || true
        app=
    done
done | tee "$work/runs.txt"

echo
echo "medians of $runs runs ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)):"
awk '{
    build = $1
    if (!(build in seen)) { seen[build] = 1; order[++builds] = build }
    for (i = 2; i <= NF; i++) {
        split($i, kv, "=")
        if (kv[2] == "") continue
        if (!(kv[1] in known)) { known[kv[1]] = 1; steps[++nsteps] = kv[1] }
        value[build, kv[1], ++count[build, kv[1]]] = kv[2]
        v[kv[1]] = kv[2]
    }
    if (("engine" in v) && ("contact_list_on_screen" in v))
        value[build, "engine_to_list", ++count[build, "engine_to_list"]] = v["contact_list_on_screen"] - v["engine"]
    delete v
}
function median(build, step,    n, i, j, t, a) {
    n = count[build, step]
    if (!n) return "-"
    for (i = 1; i <= n; i++) a[i] = value[build, step, i] + 0
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return a[int((n + 1) / 2)]
}
END {
    steps[++nsteps] = "engine_to_list"
    for (b = 1; b <= builds; b++) {
        print order[b]
        for (s = 1; s <= nsteps; s++) printf "  %-28s %s\n", steps[s], median(order[b], steps[s])
    }
}' "$work/runs.txt"

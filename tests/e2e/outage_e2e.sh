#!/usr/bin/env bash
# An outage of each network as a person meets it: signed in on the loopback network, the KVIM servers,
# then the UVO server stop for OUTAGE_SECONDS (30 by default) and start again on the same ports. Each
# time the account shows offline within 5 s of the loss, at most one alert is shown, and
# the account is online again by itself within 10 s of the return. The app then ends cleanly.
set -euo pipefail
build=$1
outage=${OUTAGE_SECONDS:-30}
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

# The number of lines of log $1 that match $2.
lines() { grep -c -- "$2" "$1" || true; }
# Milliseconds since the epoch.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Waits up to $3 seconds until log $1 has more than $4 lines matching $2; prints the seconds it took.
wait_lines() {
    local log=$1 pattern=$2 limit=$3 before=$4 start
    start=$(now_ms)
    while [ "$(lines "$log" "$pattern")" -le "$before" ]; do
        if [ $(($(now_ms) - start)) -gt $((limit * 1000)) ]; then
            echo "no \"$pattern\" within ${limit}s" >&2
            return 1
        fi
        sleep 0.1
    done
    local took=$(($(now_ms) - start))
    printf '%d.%03d\n' $((took / 1000)) $((took % 1000))
}
# Waits until the loopback network's log says $1 (as "kvim down", "uvo up").
wait_network() {
    for _ in $(seq 1 100); do
        grep -q "^$1\$" "$work/testnet.log" && return 0
        sleep 0.05
    done
    echo "the network did not say \"$1\"" >&2
    return 1
}

# One outage of network $1 (kvim or uvo, stopped by signal $2) for the account $3 of the app's log $4.
outage() {
    local net=$1 signal=$2 login=$3 log=$4 alerts offline online took
    alerts=$(lines "$log" "alert shown")
    offline=$(lines "$log" "account $login offline")
    online=$(lines "$log" "account $login online")
    kill -"$signal" "$TESTNET_PID"
    wait_network "$net down"
    took=$(wait_lines "$log" "account $login offline" 5 "$offline")
    echo "$net: shown offline after ${took}s"
    sleep "$outage" # the outage itself
    kill -"$signal" "$TESTNET_PID"
    # "up" follows "down" in the log; the second line with the name is the start.
    for _ in $(seq 1 100); do
        [ "$(grep -c "^$net up\$" "$work/testnet.log" || true)" -ge "$((${5:-0} + 1))" ] && break
        sleep 0.05
    done
    took=$(wait_lines "$log" "account $login online" 10 "$online")
    echo "$net: online again ${took}s after the network's return"
    local shown=$(($(lines "$log" "alert shown") - alerts))
    [ "$shown" -le 1 ] || { grep "alert shown" "$log"; echo "$shown alerts in one outage of $net"; return 1; }
}

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_settle "$win"
xsession_click "$win" 338 22 # the tour's close button
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
wait_lines "$work/app.log" "account ivan@example.test online" 20 0 >/dev/null
outage kvim USR1 ivan@example.test "$work/app.log" 0
xsession_shot "$win" "$work/kvim-back.png"
xsession_app_quit "$work/app.log"

# A UVO account on a data folder of its own.
xsession_app_start "$build" "$work/uvo.log" --config "$TESTNET_CONFIG" --data-dir "$work/uvo-data"
xsession_settle "$win"
xsession_click "$win" 338 22
xsession_settle "$win"
xsession_click "$win" 180 390 # "Войти в UVO", under the KVIM button
xsession_settle "$win"
xdotool type --window "$win" --delay 10 alice
xsession_click "$win" 180 139
xdotool type --window "$win" --delay 10 alice-pass
xdotool key --window "$win" Return
wait_lines "$work/uvo.log" "account alice online" 30 0 >/dev/null
outage uvo USR2 alice "$work/uvo.log" 0
xsession_app_quit "$work/uvo.log"
echo "outage e2e: ok"

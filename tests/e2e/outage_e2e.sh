#!/usr/bin/env bash
# An outage of each network as a person meets it: one app signed in to a KVIM and a UVO account on the
# loopback network; the KVIM servers, then the UVO server stop for OUTAGE_SECONDS (30 by default) and
# start again on the same ports (the UVO server forgets every session). Each time the account of the
# network that went shows offline within 5 s of the loss, at most one alert is shown, the other account
# stays online throughout, and both accounts are online again by themselves within 10 s of the return;
# an alert about the lost connection goes by itself once its account is back.
# The app then ends cleanly. The three-minute outage is OUTAGE_SECONDS=180 (about seven minutes in all);
# CI runs the 30-second one.
set -euo pipefail
build=$1
outage=${OUTAGE_SECONDS:-30}
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"
log="$work/app.log"

# The number of lines of the app's log that match $1.
lines() { grep -c -- "$1" "$log" || true; }
more_lines() { [ "$(lines "$1")" -gt "$2" ]; }
# Whether the last connection line the app logged for account $1 says $2 (online or offline).
last_state() { [ "$(grep -E -- "account $1 (online|offline)\$" "$log" | tail -n 1 | awk '{ print $NF }')" = "$2" ]; }
# Waits up to $2 seconds until the app's log has more than $3 lines matching $1; prints the seconds
# it took.
wait_lines() {
    local start took
    start=$(xsession_now_us)
    xsession_wait_for "$2" "\"$1\" in the app's log" more_lines "$1" "$3" >&2
    took=$((($(xsession_now_us) - start) / 1000))
    printf '%d.%03d\n' $((took / 1000)) $((took % 1000))
}
# How often the loopback network's log says $1 (as "kvim down", "uvo up").
network_count() { grep -c "^$1\$" "$work/testnet.log" || true; }
network_said() { [ "$(network_count "$1")" -ge "$2" ]; }

# One outage of network $1 (kvim or uvo, stopped and started by signal $2) for the account $3, while
# the account $4 of the other network stays up.
outage() {
    local net=$1 signal=$2 login=$3 other=$4 alerts offline online others took shown downs ups withdrawn
    downs=$(network_count "$net down")
    ups=$(network_count "$net up")
    alerts=$(lines "alert shown")
    offline=$(lines "account $login offline")
    online=$(lines "account $login online")
    others=$(lines "account $other offline")
    withdrawn=$(lines "alert withdrawn: $login")
    kill -"$signal" "$TESTNET_PID"
    xsession_wait_for 10 "$net down" network_said "$net down" $((downs + 1))
    took=$(wait_lines "account $login offline" 5 "$offline")
    echo "$net: $login shown offline after ${took}s"
    sleep "$outage" # the outage itself
    kill -"$signal" "$TESTNET_PID"
    xsession_wait_for 10 "$net up" network_said "$net up" $((ups + 1))
    took=$(wait_lines "account $login online" 10 "$online")
    echo "$net: $login online again ${took}s after the network's return"
    last_state "$other" online || { echo "$other is not online after the outage of $net"; return 1; }
    [ "$(lines "account $other offline")" = "$others" ] || { echo "$other went offline in the outage of $net"; return 1; }
    shown=$(($(lines "alert shown") - alerts))
    [ "$shown" -le 1 ] || { grep "alert shown" "$log"; echo "$shown alerts in one outage of $net"; return 1; }
    echo "$net: $shown alert(s) in ${outage}s"
    # What the alert said no longer holds: it goes by itself.
    if [ "$shown" = 1 ]; then
        took=$(wait_lines "alert withdrawn: $login" 5 "$withdrawn")
        xsession_wait_widget gone accountProblemAlert 10
        echo "$net: its alert went ${took}s after the account was back"
    fi
}

xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
XSESSION_ALIVE=xsession_app_alive
xsession_sign_in_kvim_form ivan@example.test ivan-demo
wait_lines "account ivan@example.test online" 60 0 >/dev/null
# The UVO account is added from the profile tab.
xsession_sign_in_uvo_form alice alice-pass
wait_lines "account alice online" 60 0 >/dev/null
last_state ivan@example.test online

outage kvim USR1 ivan@example.test alice
outage uvo USR2 alice ivan@example.test
xsession_shot "$win" "$work/back.png"
xsession_app_quit "$log"
echo "outage e2e (${outage}s): ok"

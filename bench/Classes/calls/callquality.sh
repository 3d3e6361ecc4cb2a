#!/usr/bin/env bash
# Call quality on the loopback network: two apps of build $1 call each other for $3 seconds (60 by
# default) in scenario $2, each with a tone file as its microphone (the caller 440 Hz, the callee 1000 Hz,
# each with a 2400 Hz marker every 2 s) and its speaker recorded (the engine's parameters file), driven
# through the app's test control; then tests/e2e/calls/callaudio.py measures, at each speaker, the tone's
# frequency, its gaps, level dips, purity and mouth to ear (see that file for how each is defined).
#
#   bench/Classes/calls/callquality.sh build SCENARIO [SECONDS]
#
# Scenarios:
#   kvim     a KVIM call between two apps, their own candidates (direct over UDP on 127.0.0.1)
#   uvo      a UVO call through the loopback network's relay only (port allocator flags 11)
#   jitter   as uvo, the caller's relay reached through bench/Classes/calls/jitterrelay.py, which holds
#            every datagram both ways a uniform 0 to 60 ms
#   loss5    as uvo, 5 % of the datagrams into the relay's UDP port dropped (nftables)
#   loss20   as uvo, 20 %
#   udpdead  as uvo, every datagram to or from the relay's and the STUN server's UDP ports dropped from
#            before the call: the call has only the relay's TCP side
#   udpcut   as uvo, every such datagram dropped from 10 s after both sides are in the call
#   kvimcut  as kvim, every datagram the two apps send dropped from 10 s in (and every one to or from
#            the relay's and the STUN server's UDP ports): the call has only TCP left. For this the apps
#            run as the user nobody (their folder is opened to it), and the rule matches that user's
#            datagrams on their way out
#   uvocut   the same for a UVO call with the allocator's default flags (0: direct and relayed, UDP and
#            TCP candidates)
#   burst    as uvo, every datagram to or from the relay's and the STUN server's UDP ports dropped from
#            10 s in for 2 s; then the relay's UDP port is watched every 0.5 s until the call carries over
#            it again (printed as "back on UDP after")
#   all      each of the above in turn
# With MIC=speech the microphones are speech programmes (bench/Classes/calls/speechmics.sh; the
# caller's voice first in VOICES, the callee's second, "espeak-en prompts-ru" by default), each app
# keeps an RTP dump of the voice packets its transport received for its voice channel, and each speaker is
# scored against the reference decode of those packets (build/speechquality_bench score) in place of the
# tone figures (SPEECH_BENCH names another build's speechquality_bench, for a build without one).
# The loss scenarios need nft (Debian's nftables, `apt-get install nftables`) and root: the rules live in
# a table of this run's own (inet tivra_callbench_PID) and match only datagrams on the loopback interface
# to or from the ports of this run's loopback network; the table is deleted when the script ends, however
# it ends. All traffic stays on this machine: the servers listen on 127.0.0.1, and the apps send to them
# from their media sockets, which a call on one machine binds to loopback only.
# Output: "SCENARIO DIRECTION name value" lines, the states each side passed, the machine's load before
# and after, for the cut scenarios the cut's moment on the clock that the apps' call logs stamp their
# lines with (milliseconds of the steady clock), how many TCP connections each side held to the relay's
# TCP side once in the call and at its end, the packets counted by the drop rules, and for jitter how
# many datagrams went through the relay.
# Needs what the end-to-end tests need (Xvfb, xdotool, imagemagick, sqlite3, curl) and python3.
set -euo pipefail
build=$(realpath "$1")
scenario=${2:-all}
seconds=${3:-60}
here=$(dirname "$(realpath "$0")")
root=$(dirname "$(dirname "$(dirname "$here")")")

if [ "$scenario" = all ]; then
    for s in kvim uvo jitter loss5 loss20 udpdead udpcut kvimcut uvocut burst; do
        "$0" "$build" "$s" "$seconds" || echo "$s: the run failed ($?)"
    done
    exit 0
fi

audio() { python3 "$root/tests/e2e/calls/callaudio.py" "$@"; }
mic=${MIC:-tone}
read -r -a voices <<<"${VOICES:-espeak-en prompts-ru}"
scorer=${SPEECH_BENCH:-$build/speechquality_bench}
if [ "$mic" = speech ]; then
    [ -x "$scorer" ] || { echo "speech needs $scorer (or SPEECH_BENCH)"; exit 2; }
fi
source "$root/scripts/xsession.sh"
xsession_begin "$build" testnet

table=tivra_callbench_$$
relay_pid=
watch_pid=
bench_end() {
    local status=$?
    if nft list table inet "$table" >/dev/null 2>&1; then
        nft delete table inet "$table"
    fi
    [ -z "$relay_pid" ] || kill "$relay_pid" 2>/dev/null || true
    [ -z "$watch_pid" ] || kill "$watch_pid" 2>/dev/null || true
    (exit "$status")
    xsession_end
}
trap bench_end EXIT

# The loopback network's call servers, from the configuration it wrote.
ini_port() { sed -n "s/^$1=127\.0\.0\.1:\([0-9]*\)\$/\1/p" "$TESTNET_CONFIG" | head -n 1; }
udp_relay=$(ini_port udp_relay)
tcp_relay=$(ini_port tcp_relay)
stun=$(ini_port stun)
[ -n "$udp_relay" ] && [ -n "$tcp_relay" ] && [ -n "$stun" ] || { cat "$TESTNET_CONFIG"; echo "no call servers"; exit 1; }

case $scenario in
kvim | kvimcut) network=kvim flags=0 ;;
uvocut) network=uvo flags=0 ;;
uvo | jitter | loss5 | loss20 | udpdead | udpcut | burst) network=uvo flags=11 ;;
*) echo "unknown scenario $scenario"; exit 2 ;;
esac
if [ "$network" = kvim ]; then
    caller=ivan callee=maria button=loginKvimButton callee_uid=maria@example.test
    caller_login=ivan@example.test caller_password=ivan-demo callee_login=maria@example.test callee_password=maria-demo
else
    caller=alice callee=bob button=loginUVOButton callee_uid=bob
    caller_login=alice caller_password=alice-pass callee_login=bob callee_password=bob-pass
fi

# The caller's configuration: the network's, with the relay behind the jitter relay when asked.
caller_config=$TESTNET_CONFIG
if [ "$scenario" = jitter ]; then
    python3 "$here/jitterrelay.py" "$udp_relay" 60 $((seconds + 240)) >"$work/jitterrelay.log" 2>&1 &
    relay_pid=$!
    for _ in $(seq 1 50); do
        grep -q '^port ' "$work/jitterrelay.log" && break
        sleep 0.1
    done
    jitter_port=$(sed -n 's/^port //p' "$work/jitterrelay.log")
    [ -n "$jitter_port" ] || { cat "$work/jitterrelay.log"; exit 1; }
    caller_config=$work/caller.ini
    sed "s/^udp_relay=.*/udp_relay=127.0.0.1:$jitter_port/" "$TESTNET_CONFIG" >"$caller_config"
fi

declare -A pid_of win_of
# The apps of the scenarios that cut all their UDP run as nobody, whose datagrams the cut matches.
as_user=
nobody_uid=65534
case $scenario in
kvimcut | uvocut)
    as_user="setpriv --reuid=$nobody_uid --regid=$nobody_uid --clear-groups --"
    chmod 0777 "$work"
    ;;
esac
# Starts the app of user $1 with configuration $2, its tone of $3 Hz as microphone.
start_app() {
    local who=$1
    mkdir -p "$work/$who/data/Documents" "$work/$who/control" "$work/$who/audit"
    mkdir -p "$work/$who/rtp"
    if [ "$mic" = speech ]; then
        cp "$work/mics/$3.wav" "$work/$who/mic.wav"
        printf '{"audioFileMic": "%s", "audioFileSpk": "%s", "allocatorFlags": %d, "rtpDumpMode": 1, "logMode": 1, "logPath": "%s", "logPref": "call"}\n' \
            "$work/$who/mic.wav" "$work/$who/speaker.wav" "$flags" "$work/$who/rtp" >"$work/$who/data/Documents/voip.korvel.txt"
    else
        audio mic "$work/$who/mic.wav" "$3" $((seconds + 120))
        printf '{"audioFileMic": "%s", "audioFileSpk": "%s", "allocatorFlags": %d, "logMode": 1, "logPath": "%s", "logPref": "call"}\n' \
            "$work/$who/mic.wav" "$work/$who/speaker.wav" "$flags" "$work/$who/rtp" >"$work/$who/data/Documents/voip.korvel.txt"
    fi
    # The test network's configuration (its own loopback accounts) is opened to that user too.
    [ -z "$as_user" ] || chmod -R a+rwX "$work/$who" "$2"
    TIVRA_CALL_CONTROL=$work/$who/control TIVRA_UI_AUDIT=$work/$who/audit \
        $as_user "$build/tivra" --config "$2" --data-dir "$work/$who/data" >>"$work/$who.log" 2>&1 &
    pid_of[$who]=$!
    # Ended with the session whatever happens next, the wait for its window included.
    XSESSION_PIDS="${XSESSION_PIDS:-} $!"
    win_of[$who]=$(timeout 60 xdotool search --sync --onlyvisible --pid "$!" 2>/dev/null | head -n 1)
    [ -n "${win_of[$who]}" ] || { tail -n 40 "$work/$who.log"; echo "no window for $who"; return 1; }
}
# Makes user $1 the one the xsession helpers act on.
as() {
    app=${pid_of[$1]} win=${win_of[$1]} TIVRA_UI_AUDIT=$work/$1/audit XSESSION_APP_LOG=$work/$1.log
}
alive() {
    local who
    for who in "$caller" "$callee"; do
        kill -0 "${pid_of[$who]}" 2>/dev/null || { tail -n 40 "$work/$who.log"; echo "$who's app ended"; return 1; }
    done
}
XSESSION_ALIVE=alive
tell() {
    echo "$2" >"$work/$1/control/command.new"
    mv "$work/$1/control/command.new" "$work/$1/control/command"
}
states() { awk '{ printf "%s%s", sep, $3; sep = " " }' "$work/$1/control/states.txt" 2>/dev/null || true; }
in_state() { [ "$(states "$1" | awk '{ print $NF }')" = "$2" ]; }
logged() { grep -q -- "$2" "$work/$1.log"; }
now() { echo "$EPOCHREALTIME" | tr , .; }
sign_in() {
    as "$1"
    xsession_sign_in_form "$button" "$2" "$3"
    xsession_wait_for 60 "$1 online" logged "$1" "account $2 online"
}

# Drops, in this run's own table, what $1 says: a percentage of the datagrams into the relay's UDP
# port, or "all" of those to or from the relay's and the STUN server's UDP ports. A counter counts every
# datagram into the relay's UDP port.
drop() {
    nft add table inet "$table"
    nft add chain inet "$table" input '{ type filter hook input priority 0; policy accept; }'
    nft add rule inet "$table" input iifname lo udp dport "$udp_relay" counter
    if [ "$1" = all ]; then
        nft add rule inet "$table" input iifname lo udp dport "{ $udp_relay, $stun }" counter drop
        nft add rule inet "$table" input iifname lo udp sport "{ $udp_relay, $stun }" counter drop
        # With the apps' own datagrams too (sockets they open later included): the direct UDP paths
        # between them die as well.
        if [ -n "${2:-}" ]; then
            nft add chain inet "$table" output '{ type filter hook output priority 0; policy accept; }'
            nft add rule inet "$table" output oifname lo meta skuid "$2" meta l4proto udp counter drop
        fi
    else
        nft add rule inet "$table" input iifname lo udp dport "$udp_relay" numgen random mod 100 \< "$1" counter drop
    fi
}
# The packets counted by the table's rules, in order, as "N N...".
counted() { nft list table inet "$table" 2>/dev/null | sed -n 's/.*counter packets \([0-9]*\).*/\1/p' | tr '\n' ' '; }
# How many TCP connections the app of user $1 holds to the relay's TCP side.
tcp_held() {
    ss -tnpH state established "( dport = :$tcp_relay )" 2>/dev/null | grep -c "pid=${pid_of[$1]}," || true
}

echo "$scenario load before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$mic" = speech ]; then
    bash "$here/speechmics.sh" "$work/mics" $((seconds + 120)) >/dev/null
    start_app "$caller" "$caller_config" "${voices[0]}"
    start_app "$callee" "$TESTNET_CONFIG" "${voices[1]}"
else
    start_app "$caller" "$caller_config" 440
    start_app "$callee" "$TESTNET_CONFIG" 1000
fi
xdotool windowmove "${win_of[$callee]}" 400 0
XSESSION_PIDS="${pid_of[$caller]} ${pid_of[$callee]}"
sign_in "$caller" "$caller_login" "$caller_password"
sign_in "$callee" "$callee_login" "$callee_password"

case $scenario in
loss5) drop 5 ;;
loss20) drop 20 ;;
udpdead) drop all ;;
esac

# Started directly, not through audio(): killing a backgrounded function kills only its subshell.
python3 "$root/tests/e2e/calls/callaudio.py" watch "$work/watch.txt" $((seconds + 200)) "$work/$caller/speaker.wav" "$work/$callee/speaker.wav" &
watch_pid=$!
called_at=$(now)
tell "$caller" "call $callee_uid"
xsession_wait_for 60 "$callee rings" in_state "$callee" 4
tell "$callee" accept
xsession_wait_for 60 "$caller in the call" in_state "$caller" 6
xsession_wait_for 60 "$callee in the call" in_state "$callee" 6
connected_at=$(now)
for who in "$caller" "$callee"; do
    echo "$scenario $who TCP connections to the relay in the call: $(tcp_held "$who")"
done
echo "$scenario call to both in the call: $(awk -v a="$called_at" -v b="$connected_at" 'BEGIN { printf "%.2f s", b - a }')"
# The call runs for its time; the only thing awaited is the clock.
until_time() { awk -v t="$1" -v n="$(now)" 'BEGIN { exit !(n >= t) }'; }
cut_at=
case $scenario in
udpcut | kvimcut | uvocut | burst)
    xsession_wait_for 30 "10 s in the call" until_time "$(awk -v t="$connected_at" 'BEGIN { printf "%.6f", t + 10 }')"
    own=
    [ -z "$as_user" ] || own=$nobody_uid
    drop all "$own"
    cut_at=$(now)
    echo "$scenario cut at (monotonic ms): $(python3 -c 'import time; print(int(time.monotonic() * 1000))')"
    ;;
esac
if [ "$scenario" = burst ]; then
    xsession_wait_for 10 "2 s of the burst" until_time "$(awk -v t="$cut_at" 'BEGIN { printf "%.6f", t + 2 }')"
    nft delete table inet "$table"
    healed_at=$(now)
    nft add table inet "$table"
    nft add chain inet "$table" input '{ type filter hook input priority 0; policy accept; }'
    nft add rule inet "$table" input iifname lo udp dport "$udp_relay" counter
    # Back on UDP: a half second in which the relay's UDP port took at least 30 datagrams (the two
    # directions' voice are 50 a second each).
    last=0 back=
    while [ -z "$back" ] && awk -v t="$healed_at" -v n="$(now)" -v s="$seconds" 'BEGIN { exit !(n < t + s - 15) }'; do
        sleep 0.5
        count=$(counted | awk '{ print $1 }')
        if [ $((count - last)) -ge 30 ]; then
            back=$(awk -v t="$healed_at" -v n="$(now)" 'BEGIN { printf "%.1f s", n - t }')
        fi
        last=$count
    done
    echo "$scenario back on UDP after: ${back:-not within the call}"
fi
xsession_wait_for $((seconds + 30)) "$seconds s in the call" until_time \
    "$(awk -v t="$connected_at" -v s="$seconds" 'BEGIN { printf "%.6f", t + s }')"
if [ -n "$(nft list table inet "$table" 2>/dev/null || true)" ]; then
    echo "$scenario counted (into the relay, dropped...): $(counted)"
fi
for who in "$caller" "$callee"; do
    echo "$scenario $who TCP connections to the relay: $(tcp_held "$who")"
done
if [ -n "$relay_pid" ]; then
    echo "$scenario jitter relay, datagrams so far: $(grep '^carried' "$work/jitterrelay.log" | tail -n 1)"
fi
stopped_at=$(now)
tell "$caller" stop
xsession_wait_for 30 "$caller idle" in_state "$caller" 0
xsession_wait_for 30 "$callee idle" in_state "$callee" 0
kill "$watch_pid" 2>/dev/null || true
watch_pid=
echo "$scenario load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for who in "$caller" "$callee"; do
    echo "$scenario $who states: $(states "$who")"
    echo "$scenario $who log lines naming concealment: $(grep -ci conceal "$work/$who.log" || true)"
done

for who in "$caller" "$callee"; do
    echo "$scenario $who channels: $(grep -o 'voice channel [0-9]*: .*' "$work/$who.log" | tr '\n' ' ')"
done
if [ "$mic" = speech ]; then
    # Each speaker against the reference decode of what its channel was handed.
    for pair in "$caller ${voices[1]}" "$callee ${voices[0]}"; do
        set -- $pair
        "$scorer" score "$work/$1/speaker.wav" "$work/$1/rtp/call_audio_in.rtp" |
            sed "s/^/$scenario $2-to-$1 /"
    done
    for who in "$caller" "$callee"; do
        as "$who"
        xsession_app_quit "$work/$who.log"
    done
    exit 0
fi
# Each direction from 1 s after both were in the call to 0.3 s before the hang-up.
from=$(awk -v t="$connected_at" 'BEGIN { printf "%.6f", t + 1 }')
to=$(awk -v t="$stopped_at" 'BEGIN { printf "%.6f", t - 0.3 }')
audio analyse "$work/$caller/mic.wav" "$work/$caller/speaker.wav" "$work/$callee/speaker.wav" "$work/watch.txt" 440 "$from" "$to" |
    sed "s/^/$scenario $caller-to-$callee /"
audio analyse "$work/$callee/mic.wav" "$work/$callee/speaker.wav" "$work/$caller/speaker.wav" "$work/watch.txt" 1000 "$from" "$to" |
    sed "s/^/$scenario $callee-to-$caller /"
if [ -n "$cut_at" ]; then
    # After the cut: the same figures from the cut on (the longest gap there is the silence).
    for pair in "$caller $callee 440" "$callee $caller 1000"; do
        set -- $pair
        audio analyse "$work/$1/mic.wav" "$work/$1/speaker.wav" "$work/$2/speaker.wav" "$work/watch.txt" "$3" \
            "$cut_at" "$to" | sed "s/^/$scenario after-cut $1-to-$2 /"
    done
fi
for who in "$caller" "$callee"; do
    as "$who"
    xsession_app_quit "$work/$who.log"
done

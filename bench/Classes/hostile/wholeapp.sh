#!/usr/bin/env bash
# The whole app, driven through its window under Xvfb, against hostile hosts on loopback: the maps
# service, its place icons and the sign-up service answered by hostile_bench's server ("--serve
# endless": bodies without end; "pictures": vector drawings, a compressed one and PNGs that claim
# 60000x60000; "trickle": one byte every 5 s), and, last, the planted previous-version folder
# (hostilefiles.sh). For each hostile host the app signs in, shares its location in a chat ten times
# (each share opens the map screen, which asks for its map, the places around and their icons, and the
# share asks for the row's map), scrolls the chat over the location rows and opens the map screen again;
# then a first start opens the registration form, whose captcha comes from the same host.
#
# For each step it prints the resident memory just before the step (the idle figure), the peak during
# it (read from /proc every 100 ms) and how far above idle that is, and the main thread's longest
# absence from its event loop: xping sends the window a window-manager ping every 10 ms and times each
# answer, which Qt gives from the main thread's event handling. Then whether the app still ran and the
# sanitizers' reports. The line each step must hold: under 200 MiB above idle, no answer over 100 ms.
#   bench/Classes/hostile/wholeapp.sh APP_BUILD [SCENARIOS]
# APP_BUILD holds tivra, tivra-testnet, xping and hostile_bench (build-asan-app for the sanitizers);
# SCENARIOS defaults to "good endless pictures trickle" ("good" is the loopback network's own maps and
# sign-up service: what the same steps cost without a hostile host); "signalling" is the crafted call
# signalling (run_signalling). Traffic stays on loopback; the
# script stops everything it started. KEEP=1 keeps its work folder (logs, data folders), SHOTS=DIR
# copies the screenshots there, NO_FILES=1 leaves out the planted folder, ASAN_EXTRA adds sanitizer
# options (quarantine_size_mb=16 tells the input's own cost from the quarantine's filling). With
# TIVRA_SLOW_EVENTS_MS=N (passed on to the app) each answer over 100 ms is followed by the app's events
# of N ms or longer that ran then.
set -uo pipefail
build=$(realpath "$1")
scenarios=${2:-good endless pictures trickle}
here=$(dirname "$(realpath "$0")")
# The crafted call signalling ("signalling") runs the whole check in a network namespace of its own
# (see run_signalling); the script starts again inside it.
if [[ " $scenarios " == *" signalling "* ]] && [ -z "${WHOLEAPP_NETNS:-}" ]; then
    exec unshare --net -- env WHOLEAPP_NETNS=1 bash -c '
        ip link set lo up &&
        ip tuntap add off0 mode tap && ip link set off0 up &&
        ip tuntap add off1 mode tap && ip link set off1 up &&
        ip route add 198.51.100.0/24 dev off0 && ip route add 203.0.113.0/24 dev off0 &&
        ip route add default dev off1 || { echo "wholeapp: no network namespace for the signalling" >&2; exit 1; }
        exec bash "$0" "$@"' "$(realpath "$0")" "$@"
fi
source "$here/../../../scripts/xsession.sh"
unset QT_XCB_GL_INTEGRATION
work=$(mktemp -d)
results=$work/results
app=
server=
meters=
trap 'stop_meters; [ -n "$app" ] && kill -KILL "$app" 2>/dev/null; stop_server; xsession_testnet_stop; xsession_stop; [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
export ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$work/asan${ASAN_EXTRA:+:$ASAN_EXTRA}"
export UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$work/ubsan"
xsession_start
xsession_testnet_start "$build" "$work"
xsession_testnet_control

rss_kib() { awk '/VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# The hostile server of scenario $1 (hostile_bench --serve): sets origin; its input held open by fd 7,
# whose closing ends it.
start_server() {
    mkfifo "$work/server.in"
    "$build/hostile_bench" --serve "$1" <"$work/server.in" >"$work/server.out" 2>>"$work/server.err" &
    server=$!
    exec 7>"$work/server.in"
    rm -f "$work/server.in"
    origin=
    for _ in $(seq 1 100); do
        origin=$(head -n 1 "$work/server.out")
        [ -n "$origin" ] && return 0
        sleep 0.1
    done
    echo "wholeapp: the hostile server of $1 did not start" >&2
    return 1
}
stop_server() {
    [ -n "$server" ] || return 0
    exec 7>&-
    for _ in $(seq 1 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
}

# The loopback network's configuration with the maps, icons and sign-up at origin $1 (none: as it is),
# and the own position fixed; written to $2.
write_config() {
    python3 - "$TESTNET_CONFIG" "$1" "$2" <<'PY'
import sys
source, origin, target = sys.argv[1:4]
wanted = {} if origin == "none" else {
    "maps": {"api": origin, "icons": origin},
    "kvim": {"signup": origin},
    "files": {"address": origin.split("://", 1)[1]},
}
wanted.setdefault("location", {})["position"] = "55.7558,37.6176,20"
out, section, seen = [], None, set()
def flush(section):
    for key, value in wanted.get(section, {}).items():
        if (section, key) not in seen:
            out.append(f"{key}={value}")
for line in open(source, encoding="utf-8").read().splitlines():
    stripped = line.strip()
    if stripped.startswith("[") and stripped.endswith("]"):
        flush(section)
        section = stripped[1:-1]
    elif "=" in stripped and section in wanted:
        key = stripped.split("=", 1)[0].strip()
        if key in wanted[section]:
            line = f"{key}={wanted[section][key]}"
            seen.add((section, key))
    out.append(line)
flush(section)
for section, keys in wanted.items():
    if not any((section, key) in seen for key in keys) and f"[{section}]" not in out:
        out.append(f"[{section}]")
        out.extend(f"{key}={value}" for key, value in keys.items())
open(target, "w", encoding="utf-8").write("\n".join(out) + "\n")
PY
}

# The meters: resident memory every 100 ms into $work/rss, and back-to-back xping runs of 10 s into
# $work/pings until stop_meters. Sets idle (KiB, the mean of ten readings over a second just before).
start_meters() {
    local sum=0
    for _ in $(seq 1 10); do
        sum=$((sum + $(rss_kib "$app")))
        sleep 0.1
    done
    idle=$((sum / 10))
    : >"$work/rss"
    : >"$work/pings"
    : >"$work/slowpings"
    rm -f "$work/meters.stop"
    (
        while [ ! -e "$work/meters.stop" ] && kill -0 "$app" 2>/dev/null; do
            rss_kib "$app" >>"$work/rss"
            sleep 0.1
        done
    ) &
    meters=$!
    (
        while [ ! -e "$work/meters.stop" ] && kill -0 "$app" 2>/dev/null; do
            "$build/xping" "$win" 10 >>"$work/pings" 2>>"$work/slowpings" || break
        done
    ) &
    meters="$meters $!"
}
stop_meters() {
    [ -n "$meters" ] || return 0
    touch "$work/meters.stop"
    local pid
    for pid in $meters; do wait "$pid" 2>/dev/null; done
    meters=
}

# Ends the meters and prints the step's line: scenario $1, step $2.
report() {
    stop_meters
    local peak alive=no max over pings
    peak=$(sort -n "$work/rss" | tail -n 1)
    peak=${peak:-0}
    kill -0 "$app" 2>/dev/null && alive=yes
    max=$(awk '{ if ($6 + 0 > m) m = $6 + 0 } END { printf "%.1f", m }' "$work/pings")
    over=$(awk '{ s += $10 } END { print s + 0 }' "$work/pings")
    pings=$(awk '{ s += $4 } END { print s + 0 }' "$work/pings")
    printf '%-9s %-13s %9s %9s %10s %12s %8s %9s %6s\n' "$1" "$2" "$((idle / 1024))" "$((peak / 1024))" \
        "$(((peak - idle) / 1024))" "$max" "$over" "$pings" "$alive" | tee -a "$results"
    # Each slow answer, and with TIVRA_SLOW_EVENTS_MS set the app's slow events that ran while it was
    # awaited (both clocks are the monotonic one).
    local ms at self
    grep '^xping: slow answer' "$work/slowpings" | tr -d , | while read -r _ _ _ ms _ _ _ _ _ _ at _ _ self _; do
        echo "  slow answer $ms ms at $at (xping itself away $self ms)" | tee -a "$results"
        [ -n "${TIVRA_SLOW_EVENTS_MS:-}" ] || continue
        cat "$work"/*.log 2>/dev/null | awk -v from="$at" -v ms="$ms" '/^tivra-slow-event:/ {
            split($NF, t, "="); if (t[2] + $2 >= from && t[2] <= from + ms) print "    " $0 }' |
            tee -a "$results"
    done
}

tap() {
    xsession_await "$1" || return 1
    xsession_settle "$win" || true
    local x y
    read -r x y <<<"$(xsession_where "$1")"
    xsession_click "$win" "$x" "$y"
}

# One location shared in the open chat: the share menu, "Где я", the map screen, "Send my location".
share_location() {
    xsession_shown collapsedLabel && { tap collapsedLabel || return 1; }
    tap shareButton || return 1
    tap actionButton3 || return 1
    xsession_wait_widget shown mapScreen 60 || return 1
    tap sendMyLocationRow || return 1
    xsession_wait_widget gone mapScreen 120 || return 1
    xsession_wait_widget shown chatInputPanel 60
}

# Scrolls the chat's list up and down over its rows.
scroll_chat() {
    local x y
    read -r x y <<<"$(xsession_where chatInputPanel)"
    y=$((y - 200))
    for _ in 1 2 3; do
        xdotool mousemove --window "$win" "$x" "$y" click --repeat 15 --delay 40 4
        xdotool mousemove --window "$win" "$x" "$y" click --repeat 15 --delay 40 5
    done
}

# Scenario $1: the chat's locations, then the registration form, each in a first start of its own.
run_scenario() {
    local scenario=$1 config=$work/$1.ini
    if [ "$scenario" = good ]; then
        write_config none "$config"
    else
        start_server "$scenario" || return 1
        write_config "$origin" "$config"
    fi
    export TIVRA_UI_AUDIT=$work/audit-$scenario
    local XSESSION_ALIVE=xsession_app_alive

    # Locations in a chat.
    xsession_app_start "$build" "$work/app-$scenario.log" --config "$config" --data-dir "$work/data-$scenario" ||
        return 1
    xdotool windowsize "$win" 360 640
    xdotool windowfocus "$win"
    xsession_await walkCloseButton && xdotool key --window "$win" Escape
    xsession_sign_in_kvim "$win" ivan@example.test ivan-demo || echo "$scenario: sign-in failed" >>"$results"
    tap Эхо-бот && xsession_await chatInputPanel
    xsession_settle "$win"
    sleep 3
    start_meters
    local shared=0
    for _ in $(seq 1 10); do
        share_location && shared=$((shared + 1))
    done
    scroll_chat
    xsession_shot "$win" "$work/chat-$scenario.png"
    # The map screen once more, left with Escape after it has had its time with the host.
    if tap shareButton && tap actionButton3 && xsession_wait_widget shown mapScreen 60; then
        sleep 20
        xsession_shot "$win" "$work/map-$scenario.png"
        xdotool key --window "$win" Escape Escape Escape
    fi
    sleep 5
    report "$scenario" "locations"
    echo "$scenario: $shared of 10 locations shared" >>"$work/notes"

    # Photos received in the chat, whose description, preview and file come from the host.
    if [ "$scenario" != good ]; then
        start_meters
        local n
        for n in 1 2 3; do
            curl -sf --max-time 10 -G "$control/send" --data-urlencode "from=echo@example.test" \
                --data-urlencode "to=ivan@example.test" --data-urlencode "text=http://files.kvim.test/get/photo$n" \
                >/dev/null || echo "$scenario: photo $n not sent" >>"$work/notes"
        done
        sleep 40
        scroll_chat
        xsession_shot "$win" "$work/photo-$scenario.png"
        report "$scenario" "photos"
    fi
    xsession_app_quit "$work/app-$scenario.log" TERM >/dev/null 2>&1 || echo "$scenario: the app did not end cleanly" >>"$work/notes"
    app=

    # The registration form of a first start.
    xsession_app_start "$build" "$work/reg-$scenario.log" --config "$config" --data-dir "$work/reg-$scenario" ||
        return 1
    xdotool windowsize "$win" 360 640
    xdotool windowfocus "$win"
    xsession_await walkCloseButton && xdotool key --window "$win" Escape
    xsession_gone walkCloseButton
    xsession_settle "$win"
    sleep 3
    start_meters
    tap registerButton && xsession_await _register_login
    sleep 30
    xsession_shot "$win" "$work/register-$scenario.png"
    report "$scenario" "registration"
    xsession_app_quit "$work/reg-$scenario.log" TERM >/dev/null 2>&1 || echo "$scenario: the app did not end cleanly" >>"$work/notes"
    app=
    if [ "$scenario" != good ]; then
        stop_server
        echo "$scenario: the hostile server sent $(sed -n 2p "$work/server.out") body bytes" >>"$work/notes"
    fi
    [ -n "${SHOTS:-}" ] && mkdir -p "$SHOTS" && cp "$work"/*-"$scenario".png "$SHOTS"/ 2>/dev/null
    return 0
}

# The crafted call signalling: a caller of the loopback network's own (its control's /call/...) offers
# the signed-in app calls on KVIM (maria calls ivan) and on UVO (bob calls alice), the KVIM offer naming
# the stranger as its STUN and relay servers; while the call rings it sends 300 texts of 100 candidates
# each (the stranger on loopback, outside addresses, multicast, broadcast, unspecified, a host name),
# five 20,000-character usernames, 40 oversized texts (4 MiB on KVIM, 60,000 bytes on UVO, whose server
# takes no more from a client), one nested deep and five of garbage; then (a step of its own) a flood
# of 200 offers; then the call is accepted (the app's call control) and 50 texts of candidates and the
# usernames come again before it is ended. The whole check runs in a network namespace whose only ways
# off loopback are two tap devices that lead nowhere: off0 takes what goes to the outside addresses the
# texts name (documentation ranges), off1 everything else (multicast, broadcast, the resolver). For each
# step, besides the usual line: the datagrams and connections that reached the stranger and the
# packets each tap took. Nothing may reach either before the call is accepted; off1 never.
# Packets sent or dropped on tap $1 (this namespace's own counters: /sys shows another's).
off_packets() { awk -v dev="$1:" '$1 == dev { print $11 + $13 }' /proc/net/dev; }
stranger_counts() { xsession_ask "call/stranger" | awk '{ print $2, $3 }'; }
# Sends GET $1 to the control with the further arguments as query pairs; prints the answer.
call_ask() {
    local path=$1
    shift
    local args=() pair
    for pair in "$@"; do args+=(--data-urlencode "$pair"); done
    curl -sf --max-time 120 -G "$control/$path" "${args[@]}"
}
call_command() {
    echo "$1" >"$TIVRA_CALL_CONTROL/command.new"
    mv "$TIVRA_CALL_CONTROL/command.new" "$TIVRA_CALL_CONTROL/command"
}
call_state_seen() { awk -v s="$1" '$3 == s { found = 1 } END { exit !found }' "$TIVRA_CALL_CONTROL/states.txt" 2>/dev/null; }
# The counters before a step; signal_report prints what the step added, for wire $1, step $2.
signal_begin() {
    read -r s_datagrams s_connections <<<"$(stranger_counts)"
    s_off0=$(off_packets off0)
    s_off1=$(off_packets off1)
}
signal_report() {
    local datagrams connections
    read -r datagrams connections <<<"$(stranger_counts)"
    report "$1" "$2"
    printf '%-9s %-13s stranger: %s datagrams, %s connections; off loopback: %s to the outside addresses, %s elsewhere\n' \
        "$1" "$2" "$((datagrams - s_datagrams))" "$((connections - s_connections))" \
        "$(($(off_packets off0) - s_off0))" "$(($(off_packets off1) - s_off1))" | tee -a "$results"
}
# The texts of step $4 from $2 to $3 in call $5 on wire $1: "ringing" or "accepted".
send_texts() {
    local wire=$1 from=$2 to=$3 step=$4 id=$5 big=0 deep=0 junk=0
    # A UVO client can send no text over 64 KiB through its server: the crafted ones stay under.
    [ "$wire" = uvo ] && big=60000 deep=60000 junk=20000
    local -a base=("wire=$wire" "from=$from" "to=$to" "session=$id")
    if [ "$step" = ringing ]; then
        echo "$wire candidates: $(call_ask call/text "${base[@]}" kind=candidates count=300)" >>"$work/notes"
        echo "$wire username: $(call_ask call/text "${base[@]}" kind=username count=5)" >>"$work/notes"
        echo "$wire oversized: $(call_ask call/text "${base[@]}" kind=oversized count=40 bytes=$big)" >>"$work/notes"
        echo "$wire deep: $(call_ask call/text "${base[@]}" kind=deep bytes=$deep)" >>"$work/notes"
        echo "$wire garbage: $(call_ask call/text "${base[@]}" kind=garbage count=5 bytes=$junk)" >>"$work/notes"
    elif [ "$step" = flood ]; then
        echo "$wire flood: $(call_ask call/offer "wire=$wire" "from=$from" "to=$to" count=200 | wc -l) offers" >>"$work/notes"
    else
        echo "$wire accepted, candidates: $(call_ask call/text "${base[@]}" kind=candidates count=50)" >>"$work/notes"
        echo "$wire accepted, username: $(call_ask call/text "${base[@]}" kind=username count=5)" >>"$work/notes"
    fi
}
# One wire's call: $1 kvim or uvo, from $2 to $3.
signal_call() {
    local wire=$1 from=$2 to=$3 id
    rm -f "$TIVRA_CALL_CONTROL/states.txt"
    signal_begin
    start_meters
    id=$(call_ask call/offer "wire=$wire" "from=$from" "to=$to" | head -n 1)
    [ -n "$id" ] || { echo "signalling: no $wire offer reached the app" >>"$work/notes"; report "$wire" ringing; return 1; }
    xsession_wait_for 60 "the $wire call ringing" call_state_seen 4 || echo "signalling: the $wire call did not ring" >>"$work/notes"
    send_texts "$wire" "$from" "$to" ringing "$id"
    sleep 10
    xsession_shot "$win" "$work/ringing-$wire.png"
    signal_report "$wire" ringing
    signal_begin
    start_meters
    send_texts "$wire" "$from" "$to" flood "$id"
    sleep 10
    signal_report "$wire" flood
    signal_begin
    start_meters
    call_command accept
    xsession_wait_for 30 "the $wire call accepted" call_state_seen 3 || echo "signalling: the $wire call was not accepted" >>"$work/notes"
    send_texts "$wire" "$from" "$to" accepted "$id"
    sleep 15
    xsession_shot "$win" "$work/accepted-$wire.png"
    call_command stop
    xsession_wait_for 30 "the $wire call ended" call_state_seen 8 || echo "signalling: the $wire call did not end" >>"$work/notes"
    sleep 3
    signal_report "$wire" accepted
    echo "$wire states: $(awk '{ printf "%s ", $3 }' "$TIVRA_CALL_CONTROL/states.txt")" >>"$work/notes"
}
run_signalling() {
    export TIVRA_UI_AUDIT=$work/audit-signalling TIVRA_CALL_CONTROL=$work/control-signalling
    mkdir -p "$TIVRA_CALL_CONTROL" "$work/data-signalling/Documents"
    local XSESSION_ALIVE=xsession_app_alive log=$work/app-signalling.log
    # The call engine's sound comes from a tone file and goes to another (no sound device here), so an
    # accepted call has its media channels and their transport, as on a desktop.
    python3 "$here/../../../tests/e2e/calls/tone.py" write "$work/mic.wav" 440 60
    printf '{"audioFileMic": "%s", "audioFileSpk": "%s"}\n' "$work/mic.wav" "$work/speaker.wav" \
        >"$work/data-signalling/Documents/voip.korvel.txt"
    xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$work/data-signalling" || return 1
    xdotool windowsize "$win" 360 640
    xdotool windowfocus "$win"
    xsession_await walkCloseButton && xdotool key --window "$win" Escape
    xsession_sign_in_kvim "$win" ivan@example.test ivan-demo || echo "signalling: sign-in failed" >>"$results"
    xsession_sign_in_uvo_form alice alice-pass
    xsession_wait_for 60 "alice online" grep -q "account alice online" "$log" || echo "signalling: alice not online" >>"$work/notes"
    xsession_tap tab1 2>/dev/null
    xsession_settle "$win"
    sleep 3
    signal_call kvim maria@example.test ivan@example.test
    signal_call uvo bob alice
    xsession_app_quit "$log" TERM >/dev/null 2>&1 || echo "signalling: the app did not end cleanly" >>"$work/notes"
    app=
    [ -n "${SHOTS:-}" ] && mkdir -p "$SHOTS" && cp "$work"/ringing-*.png "$work"/accepted-*.png "$SHOTS"/ 2>/dev/null
    return 0
}

printf '%-9s %-13s %9s %9s %10s %12s %8s %9s %6s\n' host step idle_MiB peak_MiB above_MiB longest_ms over100 pings alive |
    tee "$results"
for scenario in $scenarios; do
    if [ "$scenario" = signalling ]; then
        run_signalling || echo "signalling: did not run to its end" >>"$work/notes"
        continue
    fi
    run_scenario "$scenario" || echo "$scenario: did not run to its end" >>"$work/notes"
done
cat "$work/notes" 2>/dev/null
errors=$(cat "$work"/asan* "$work"/ubsan* 2>/dev/null | grep -c -E "ERROR: (Address|Leak)Sanitizer|runtime error" || true)
echo "sanitizer reports: $errors"
xsession_testnet_stop
xsession_stop
[ -z "${NO_FILES:-}" ] && { echo "the planted folder and plists:"; "$here/../accounts/hostilefiles.sh" "$build" "$build"; }
exit 0

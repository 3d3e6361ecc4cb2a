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
# sign-up service: what the same steps cost without a hostile host). Traffic stays on loopback; the
# script stops everything it started. KEEP=1 keeps its work folder (logs, data folders), SHOTS=DIR
# copies the screenshots there, NO_FILES=1 leaves out the planted folder, ASAN_EXTRA adds sanitizer
# options (quarantine_size_mb=16 tells the input's own cost from the quarantine's filling). With
# TIVRA_SLOW_EVENTS_MS=N (passed on to the app) each answer over 100 ms is followed by the app's events
# of N ms or longer that ran then.
set -uo pipefail
build=$(realpath "$1")
scenarios=${2:-good endless pictures trickle}
here=$(dirname "$(realpath "$0")")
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

printf '%-9s %-13s %9s %9s %10s %12s %8s %9s %6s\n' host step idle_MiB peak_MiB above_MiB longest_ms over100 pings alive |
    tee "$results"
for scenario in $scenarios; do
    run_scenario "$scenario" || echo "$scenario: did not run to its end" >>"$work/notes"
done
cat "$work/notes" 2>/dev/null
errors=$(cat "$work"/asan* "$work"/ubsan* 2>/dev/null | grep -c -E "ERROR: (Address|Leak)Sanitizer|runtime error" || true)
echo "sanitizer reports: $errors"
xsession_testnet_stop
xsession_stop
[ -z "${NO_FILES:-}" ] && { echo "the planted folder and plists:"; "$here/../accounts/hostilefiles.sh" "$build" "$build"; }
exit 0

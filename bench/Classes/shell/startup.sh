#!/usr/bin/env bash
# Starts the app and an empty Qt Widgets window as processes in one X server (Xvfb), RUNS times each,
# interleaved, and prints for each run: the time from launch to its window's first map and first drawing
# as the X server reports them (build/xwatch), for the app also the time to its contact list drawn with
# rows, its memory (RSS) once settled, the private part of that, and its CPU
# use while idle for IDLE seconds; then the medians and the app's ratios to the empty window.
# The app runs on three data folders: empty (the tour over the welcome screen), signed in as the demo
# user with 4 contacts, and signed in to an account with 2,000 contacts and 100,000 stored messages in
# 200 chats (made once at the start: startup_server serves the list, startup_store fills the store).
# Usage: startup.sh BUILD_DIR
# DATA=DIR keeps the signed-in data folders in DIR and uses them again on later runs.
# APPS="PROGRAM..." measures several builds of the app side by side (each round starts the empty window
# once, then on each data folder each program in turn, in the opposite order every other round; each
# program on a copy of its own of the signed-in folders), to compare a change with what it changes: the
# rows and the medians are named welcome:1, demo:1, ... for the first program, welcome:2 ... for the
# second. By default the one program is BUILD_DIR/tivra and the names have no number.
set -euo pipefail
# Both windows run inside the session bus that xsession_start gives the X server, as a desktop session
# would. (Figures taken before 2026-12-29 22:00 ran without one: each start then spawned dbus-launch to find
# or start the display's bus, which cost the app's engine step about 9 ms with 2,000 contacts.)
build=${1:-build}
runs=${RUNS:-5}
idle=${IDLE:-10}
contacts=${CONTACTS:-2000}
messages=${MESSAGES:-100000}
read -r -a apps <<<"${APPS:-$build/tivra}"
source "$(dirname "$0")/../../../scripts/xsession.sh"
# Measured as users run them: with Qt's own choice of OpenGL integration, which the test helpers turn off.
unset QT_XCB_GL_INTEGRATION
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; xsession_stop; rm -rf "$work"' EXIT
xsession_start

# The loopback network, with the large account beside the demo users.
xsession_server_start "$work/server.log" "$work/tivra.ini" "$build/startup_server" --contacts "$contacts"
server=$TESTNET_PID
config=$work/tivra.ini

now_ms() { date +%s%3N; }
rss_mib() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
anon_mib() { awk '/RssAnon/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# program_mib PID: the resident part of the program's own file (its code and data, not the libraries'):
# it grows when code that the start runs lies outside the recorded start order
# (Classes/linkorder/update-start-order.sh).
program_mib() {
    awk -v exe="$(readlink "/proc/$1/exe")" '/^[0-9a-f]+-[0-9a-f]+ / { mine = ($6 == exe) }
        mine && /^Rss:/ { kib += $2 } END { printf "%.1f", kib / 1024 }' "/proc/$1/smaps"
}

# sign_in DIR LOGIN PASSWORD: signs in once through the window, waits until the contact list is
# stored, and quits.
sign_in() {
    local dir=$1 login=$2 password=$3 app win size=-1
    # The sign-in goes by the widgets' names, from the list that the app writes of them.
    mkdir -p "$work/audit"
    TIVRA_UI_AUDIT=$work/audit "$build/tivra" --config "$config" --data-dir "$dir" >"$work/signin.log" 2>&1 &
    app=$!
    win=$(xsession_window)
    xsession_sign_in_kvim "$win" "$login" "$password" "$work/audit"
    # The list file is written a little after the list arrives; it is complete once it stops growing.
    for _ in $(seq 1 100); do
        sleep 0.5
        local now
        now=$(stat -c %s "$dir/Documents/$login|mmp_cl.dat" 2>/dev/null || echo 0)
        [ "$now" -gt 0 ] && [ "$now" = "$size" ] && break
        size=$now
    done
    xsession_settle "$win"
    kill -TERM "$app"
    wait "$app" || true
}
data=${DATA:-$work}
mkdir -p "$data"
if [ ! -e "$data/demo/.ready" ]; then
    rm -rf "$data/demo"
    sign_in "$data/demo" ivan@example.test ivan-demo
    touch "$data/demo/.ready"
fi
if [ ! -e "$data/large/.ready" ]; then
    rm -rf "$data/large"
    sign_in "$data/large" bench@example.test bench-demo
    "$build/startup_store" --data-dir "$data/large" --chats 200 --messages "$messages" >/dev/null
    touch "$data/large/.ready"
fi

# measure NAME COMMAND...: prints "NAME map_ms draw_ms list_ms rss_mib anon_mib idle_cpu_percent
# program_mib" for one
# run. map_ms and draw_ms are the window's first map and first drawing (damage) as the X server reports
# them to xwatch, counted from the launch; list_ms is the app's own report of its contact list drawn with
# rows, from the same moment (- when it has none).
measure() {
    local name=$1
    shift
    local pid start map draw before after hz list tries=0
    # A start that draws nothing is tried once more (on the machine shared with seven builds the empty
    # window once drew nothing, which ended a run of 35 starts); twice in a row is a fault.
    until read -r pid start map draw < <(TIVRA_TRACE_START=1 "$build/xwatch" --log "$work/run.log" "$@"); do
        tries=$((tries + 1))
        echo "$name: no window drawn (try $tries):" >&2
        cat "$work/run.log" >&2
        [ "$tries" -lt 2 ] || exit 1
    done
    sleep 3
    list=$(awk -v t0="$start" '/^tivra-start: contact list on screen / { print $NF - t0; exit }' "$work/run.log")
    hz=$(getconf CLK_TCK)
    before=$(cpu_ticks "$pid")
    sleep "$idle"
    after=$(cpu_ticks "$pid")
    echo "$name $map $draw ${list:--} $(rss_mib "$pid") $(anon_mib "$pid") $(awk -v d=$((after - before)) -v hz="$hz" -v s="$idle" 'BEGIN { printf "%.2f", 100 * d / hz / s }') $(program_mib "$pid")"
    kill -TERM "$pid"
    # Not our child (xwatch started it): wait for it to go before the next start.
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
}

# Side by side, each program starts on a copy of its own of each signed-in folder: the caches that one
# writes (the contact list's sort keys, for one) are then never rewritten by the other in between.
folder_of() {
    if [ "${#apps[@]}" -gt 1 ]; then echo "$work/copies/$2/$1"; else echo "$data/$1"; fi
}
if [ "${#apps[@]}" -gt 1 ]; then
    for k in "${!apps[@]}"; do
        mkdir -p "$work/copies/$k"
        cp -a "$data/demo" "$data/large" "$work/copies/$k/"
    done
fi

{
    for i in $(seq 1 "$runs"); do
        measure blank "$build/blank_window"
        # The programs take turns on each data folder, and every other round in the opposite order: the
        # one started second on a folder draws several milliseconds sooner (its files are read warmer).
        order=("${!apps[@]}")
        if [ $((i % 2)) -eq 0 ]; then
            order=()
            for ((k = ${#apps[@]} - 1; k >= 0; k--)); do order+=("$k"); done
        fi
        for folder in welcome demo large; do
            for k in "${order[@]}"; do
                tag=
                [ "${#apps[@]}" -gt 1 ] && tag=:$((k + 1))
                case $folder in
                    welcome) rm -rf "$work/empty"; dir=$work/empty ;;
                    *) dir=$(folder_of "$folder" "$k") ;;
                esac
                measure "$folder$tag" "${apps[$k]}" --config "$config" --data-dir "$dir"
            done
        done
    done
} | tee "$work/runs.txt"

median() { awk '$1 != "-"' | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }
column_median() { awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/runs.txt" | median; }
echo
echo "medians of $runs runs ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)):"
echo "window, mapped ms, first drawing ms, contact list ms, RSS MiB, private (anonymous) MiB, idle CPU %, program's own resident MiB"
tags=("")
if [ "${#apps[@]}" -gt 1 ]; then
    tags=()
    for k in "${!apps[@]}"; do
        tags+=(":$((k + 1))")
        echo ":$((k + 1)) is ${apps[$k]}"
    done
fi
names=(blank)
for tag in "${tags[@]}"; do
    names+=("welcome$tag" "demo$tag" "large$tag")
done
for name in "${names[@]}"; do
    row=$name
    for column in 2 3 4 5 6 7 8; do
        row="$row $(column_median "$name" "$column")"
    done
    echo "$row"
done
blank_draw=$(column_median blank 3)
blank_rss=$(column_median blank 5)
echo
echo "ratios to the empty window's first drawing and memory (aims: 1.5 for the time; 1.6 for the welcome"
echo "screen's memory, 1.8 for the lists'):"
for tag in "${tags[@]}"; do
    awk -v n="welcome$tag" -v d="$(column_median "welcome$tag" 3)" -v r="$(column_median "welcome$tag" 5)" \
        -v bt="$blank_draw" -v br="$blank_rss" 'BEGIN { printf "%s: drawn %.2fx, memory %.2fx\n", n, d / bt, r / br }'
    for name in "demo$tag" "large$tag"; do
        awk -v n="$name" -v l="$(column_median "$name" 4)" -v r="$(column_median "$name" 5)" \
            -v bt="$blank_draw" -v br="$blank_rss" \
            'BEGIN { printf "%s: contact list on screen %.2fx, memory %.2fx\n", n, l / bt, r / br }'
    done
done

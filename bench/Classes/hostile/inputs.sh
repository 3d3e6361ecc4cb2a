#!/usr/bin/env bash
# The whole app, driven through its window under Xvfb, against each hostile input that the loopback
# network can send or that a machine can hand it, one app and data folder per input:
#   endless    the UVO event fetch answers with a body that never ends, for 40 s
#   longtext   a UVO text of one word of 1,000,000 characters into the open chat, which is then left and
#              opened again
#   notify     a UVO text of 200,016 characters with a right-to-left override while the window is away
#   poison200  a UVO text of 200,000,000 characters (more than a whole event fetch may hold)
#   poison50   a UVO text of 50,000,000 characters
#   fulldisk   the app started on a full disk (a 48 MiB file system of its own, filled; needs root)
#   readonly   the app started on a read-only data folder (the same file system made read-only)
#   links      the data folder's Documents and Caches/avatars planted as links to folders outside it
#   history    the previous version's folder with a chat history of 63 MB, imported at the first start
#   kvimlist   a KVIM server whose contact list comes padded past 16 MiB at every sign-in, for 90 s
#   kvimdrip   a KVIM packet announcing 64 KiB whose body comes a byte a second, for 60 s
# For each it prints the resident memory just before the input (idle; "-" for an input that is there
# from the start) and the process's peak over its whole life (VmHWM, read just before the end), the main
# thread's longest absence from its event loop while the input lasts (xping: window-manager pings every
# 10 ms, from the window's first showing), the longest event the main thread delivered meanwhile (the
# app's slow-event log with TIVRA_SLOW_EVENTS_MS=16, over the whole run for an input there from the
# start; "<16" when none took that long), whether the app still ran, and how long after SIGTERM it
# ended (more than 5 s: killed) with its exit status.
#   bench/Classes/hostile/inputs.sh BUILD [INPUTS]
# BUILD holds tivra, tivra-testnet and xping; INPUTS defaults to all of the above. Traffic stays on
# loopback; the script stops everything it started. KEEP=1 keeps its work folder (logs, data folders).
set -uo pipefail
build=$(realpath "$1")
inputs=${2:-endless longtext notify poison200 poison50 fulldisk readonly links history kvimlist kvimdrip}
here=$(dirname "$(realpath "$0")")
fixture=$here/../../../tests/Classes/accounts/support/make_previous_version.py
source "$here/../../../scripts/xsession.sh"
work=$(mktemp -d)
results=$work/results
app=
meters=
disk=
trap 'stop_meters; [ -n "$app" ] && kill -KILL "$app" 2>/dev/null; [ -n "$disk" ] && umount -l "$disk" 2>/dev/null; xsession_testnet_stop; xsession_stop; [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
export TIVRA_SLOW_EVENTS_MS=16
xsession_start
xsession_testnet_start "$build" "$work"
xsession_testnet_control

# The app lists the widgets it shows, which the taps find by name: a folder for each app.
audit() {
    export TIVRA_UI_AUDIT=$work/audit-$(basename "$1")
    mkdir -p "$TIVRA_UI_AUDIT"
}
status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
now_ms() { echo $(($(xsession_now_us) / 1000)); }
uvo_send() { xsession_ask "uvo/send?from=bob&to=alice&$1" >/dev/null; }

# The meters over the input: xping runs of 10 s back to back into $work/pings until stop_meters. Sets
# idle (KiB) and from (ms of the monotonic clock, as the slow-event lines have it).
start_meters() {
    idle=$(status_kib "$app" VmRSS)
    from=$(awk '{ printf "%d", $1 * 1000 }' /proc/uptime)
    : >"$work/pings"
    rm -f "$work/meters.stop"
    (
        while [ ! -e "$work/meters.stop" ] && kill -0 "$app" 2>/dev/null; do
            "$build/xping" "$win" 10 >>"$work/pings" 2>/dev/null || break
        done
    ) &
    meters=$!
}
stop_meters() {
    [ -n "$meters" ] || return 0
    touch "$work/meters.stop"
    wait "$meters" 2>/dev/null
    meters=
}

# Ends the meters, reads the peak and ends the app with SIGTERM; prints input $1's line from the log $2.
report() {
    local name=$1 log=$2 peak alive=no ping event quit status=-
    stop_meters
    peak=$(status_kib "$app" VmHWM)
    kill -0 "$app" 2>/dev/null && alive=yes
    ping=$(awk '{ if ($6 + 0 > m) m = $6 + 0 } END { printf "%.0f", m }' "$work/pings")
    # Only deliveries straight from the event loop: a nested one is part of the one around it.
    event=$(awk -v from="$from" '/^tivra-slow-event:/ { split($NF, t, "="); d = $0; sub(/.*depth=/, "", d);
        if (t[2] + 0 >= from && d + 0 == 0 && $2 + 0 > m) m = $2 + 0 } END { print m ? m : "<16" }' "$log")
    quit=-
    if [ "$alive" = yes ]; then
        local start
        start=$(now_ms)
        kill -TERM "$app"
        for _ in $(seq 1 500); do
            kill -0 "$app" 2>/dev/null || break
            sleep 0.01
        done
        if kill -0 "$app" 2>/dev/null; then
            kill -KILL "$app"
            quit=">5000"
            wait "$app" 2>/dev/null
            status=killed
        else
            quit=$(($(now_ms) - start))
            status=0
            wait "$app" || status=$?
        fi
    fi
    app=
    local idle_mib=-
    [ "$idle" -gt 0 ] && idle_mib=$((idle / 1024))
    printf '%-10s %9s %9s %13s %14s %6s %8s %7s\n' "$name" "$idle_mib" "$((peak / 1024))" "$ping" \
        "$event" "$alive" "$quit" "$status" | tee -a "$results"
}

# A first start in data folder $1 with the log $2; leaves the tour closed.
first_start() {
    : >"$2"
    audit "$1"
    xsession_app_start "$build" "$2" --config "$TESTNET_CONFIG" --data-dir "$1" || return 1
    xdotool windowsize "$win" 360 640
    xdotool windowfocus "$win"
}
# A first start signed in to UVO as alice, Bob's chat open when $3 is "chat".
uvo_start() {
    local XSESSION_ALIVE=xsession_app_alive
    first_start "$1" "$2" || return 1
    xsession_sign_in_form loginUVOButton alice alice-pass || return 1
    xsession_wait_for 60 "alice online" grep -q "account alice online" "$2" || return 1
    if [ "${3:-}" = chat ]; then
        xsession_tap Bob && xsession_await chatInputPanel || return 1
    fi
    xsession_settle "$win"
    sleep 2
}
stored() { [ "$(sqlite3 -readonly "$1/Documents/Tivra.sqlite" "SELECT count(*) FROM message WHERE $2" 2>/dev/null)" -ge 1 ]; }
imported() { [ "$(sqlite3 -readonly "$1/Documents/Tivra.sqlite" "SELECT count(*) FROM message" 2>/dev/null || echo 0)" -ge "$2" ]; }
refused() { grep -q -E "(characters|bytes) from bob.* is over the limit" "$1"; }

run_endless() {
    local data=$work/data-endless log=$work/endless.log
    uvo_start "$data" "$log" || return 1
    start_meters
    xsession_ask "fault?service=uvo&fault=endless-fetch" >/dev/null
    sleep 40
    xsession_ask "fault?service=uvo&fault=none" >/dev/null
    report endless "$log"
}

run_longtext() {
    local data=$work/data-longtext log=$work/longtext.log XSESSION_ALIVE=xsession_app_alive
    uvo_start "$data" "$log" chat || return 1
    start_meters
    uvo_send "size=1000000"
    xsession_wait_for 120 "the long text stored" stored "$data" "length(text) = 1000000" || echo "$FUNCNAME: never the long text stored" >>"$work/notes"
    sleep 5
    # Esc in the message field leaves the chat.
    xsession_tap chatInputPanel
    xdotool key --window "$win" Escape
    { xsession_gone chatInputPanel && xsession_tap Bob && xsession_await chatInputPanel; } ||
        echo "longtext: the chat did not open again" >>"$work/notes"
    sleep 5
    report longtext "$log"
}

run_notify() {
    local data=$work/data-notify log=$work/notify.log XSESSION_ALIVE=xsession_app_alive
    uvo_start "$data" "$log" || return 1
    xdotool windowminimize "$win"
    start_meters
    # "U+202E evil U+202C .exe" and 200,000 characters after it: 200,016 in all.
    uvo_send "prefix=%E2%80%AEevil%E2%80%AC.exe%20&size=200005"
    xsession_wait_for 120 "the long text stored" stored "$data" "length(text) = 200016" || echo "$FUNCNAME: never the long text stored" >>"$work/notes"
    sleep 10
    report notify "$log"
}

run_poison() {
    local size=$1 data=$work/data-poison$1 log=$work/poison$1.log XSESSION_ALIVE=xsession_app_alive
    uvo_start "$data" "$log" || return 1
    start_meters
    uvo_send "size=${size}000000"
    uvo_send "text=after"
    xsession_wait_for 180 "the poison refused" refused "$log" || echo "$FUNCNAME: never the poison refused" >>"$work/notes"
    xsession_wait_for 60 "the text after it" stored "$data" "text = 'after'" || echo "$FUNCNAME: never the text after it" >>"$work/notes"
    sleep 5
    report "poison$size" "$log"
}

# The data folder on a file system of its own ($disk), signed in to KVIM once.
prepare_disk() {
    disk=$work/disk
    mkdir -p "$disk"
    mount -t tmpfs -o size=48m,mode=0700 tmpfs "$disk" || { disk=; return 1; }
    local XSESSION_ALIVE=xsession_app_alive
    first_start "$disk/data" "$work/disk-first.log" || return 1
    xsession_sign_in_kvim "$win" ivan@example.test ivan-demo || return 1
    xsession_app_quit "$work/disk-first.log" >/dev/null
}
# The app started in data folder $1 with the log $2 on an input that is there from the start, its meters
# running from then on (its slow events from its very start).
start_on_input() {
    : >"$2"
    audit "$1"
    xsession_app_start "$build" "$2" --config "$TESTNET_CONFIG" --data-dir "$1" || return 1
    start_meters
    idle=0 from=0
}
run_fulldisk() {
    [ "$(id -u)" -eq 0 ] || { echo "fulldisk: needs root" | tee -a "$results"; return 0; }
    [ -n "$disk" ] || prepare_disk || return 1
    head -c 60m /dev/zero >"$disk/filler" 2>/dev/null
    start_on_input "$disk/data" "$work/fulldisk.log" || return 1
    sleep 30
    report fulldisk "$work/fulldisk.log"
    rm -f "$disk/filler"
}
run_readonly() {
    [ "$(id -u)" -eq 0 ] || { echo "readonly: needs root" | tee -a "$results"; return 0; }
    [ -n "$disk" ] || prepare_disk || return 1
    mount -o remount,ro "$disk"
    start_on_input "$disk/data" "$work/readonly.log" || return 1
    sleep 30
    report readonly "$work/readonly.log"
    mount -o remount,rw "$disk"
}

run_links() {
    local data=$work/data-links outside=$work/outside
    mkdir -p "$data/Caches" "$outside/documents/Tivra Logs" "$outside/avatars"
    chmod 700 "$data"
    ln -s "$outside/documents" "$data/Documents"
    ln -s "$outside/avatars" "$data/Caches/avatars"
    start_on_input "$data" "$work/links.log" || return 1
    sleep 20
    report links "$work/links.log"
    echo "links: files written behind the links: $(find "$outside" -type f | wc -l)" >>"$work/notes"
}

run_history() {
    local data=$work/data-history
    mkdir -p "$data"
    chmod 700 "$data"
    # 180,000 entries: a history file of 63 MB.
    python3 "$fixture" "$data/previous" '!)qs%$Lr3~@PNKD5' 180000
    echo "history: the planted history holds $(stat -c %s "$data/previous/Documents/ivan@example.test/sergey@example.test.plist") bytes" >>"$work/notes"
    start_on_input "$data" "$work/history.log" || return 1
    xsession_wait_for 300 "the history imported" imported "$data" 180020 || echo "$FUNCNAME: never the history imported" >>"$work/notes"
    sleep 5
    report history "$work/history.log"
    echo "history: $(sqlite3 -readonly "$data/Documents/Tivra.sqlite" "SELECT count(*) FROM message") rows stored" >>"$work/notes"
}

# A data folder signed in to KVIM as ivan ($1), the app ended.
kvim_folder() {
    local XSESSION_ALIVE=xsession_app_alive
    first_start "$1" "$work/$(basename "$1")-first.log" || return 1
    xsession_sign_in_kvim "$win" ivan@example.test ivan-demo || return 1
    xsession_app_quit "$work/$(basename "$1")-first.log" >/dev/null
}
run_kvimlist() {
    local data=$work/data-kvimlist
    kvim_folder "$data" || return 1
    xsession_ask "fault?service=kvim&fault=huge-list" >/dev/null
    start_on_input "$data" "$work/kvimlist.log" || return 1
    sleep 90
    xsession_ask "fault?service=kvim&fault=none" >/dev/null
    report kvimlist "$work/kvimlist.log"
    echo "kvimlist: $(grep -c "the next attempt in" "$work/kvimlist.log") attempts given up, the last: $(grep "the next attempt in" "$work/kvimlist.log" | tail -n 1)" >>"$work/notes"
}
run_kvimdrip() {
    local data=$work/data-kvimdrip log=$work/kvimdrip.log
    kvim_folder "$data" || return 1
    : >"$log"
    audit "$data"
    xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$data" || return 1
    xsession_wait_for 60 "ivan online" eval '[ "$(xsession_ask "online?login=ivan@example.test")" = 1 ]' || return 1
    sleep 2
    start_meters
    xsession_ask "kvim/drip?login=ivan@example.test" >/dev/null
    sleep 60
    report kvimdrip "$log"
    echo "kvimdrip: connections ended for a packet late: $(grep -c "did not arrive in its time" "$log")" >>"$work/notes"
}

printf '%-10s %9s %9s %13s %14s %6s %8s %7s\n' input idle_MiB peak_MiB ping_max_ms event_max_ms alive quit_ms exit |
    tee "$results"
for input in $inputs; do
    case $input in
    poison200) run_poison 200 ;;
    poison50) run_poison 50 ;;
    *) "run_$input" ;;
    esac || echo "$input: did not run to its end" | tee -a "$results"
    [ -n "$app" ] && { kill -KILL "$app" 2>/dev/null; wait "$app" 2>/dev/null; app=; }
done
cat "$work/notes" 2>/dev/null
exit 0

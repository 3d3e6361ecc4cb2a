# Helpers for driving build/tivra in a real X server (Xvfb), sourced by the end-to-end tests and the
# screenshot script. Needs xvfb, xdotool and imagemagick (scripts/packages.txt).

XSESSION_HELPERS=$(realpath "${BASH_SOURCE[0]}")
XSESSION_ROOT=$(dirname "$(dirname "$XSESSION_HELPERS")")
# How long the app may take to end by itself once asked to close.
XSESSION_QUIT_SECONDS=${XSESSION_QUIT_SECONDS:-30}

# In a build with AddressSanitizer and UBSan (the asan-app preset) any report ends the process with an
# error status, leaks included; the suppression files name what system libraries keep for good. Builds
# without sanitizers ignore these.
# The leak check is told not to follow __tls_get_addr. This compiler's runtime takes a thread's dynamic TLS
# block that starts 16 bytes past a page for an old C library's layout and reads the 16 bytes before it as
# the block's bounds; this C library mallocs those blocks, so it reads the heap's own header, and the check
# at exit crashes on the range it made of it (1 walk in 18 here, more on a busier machine). Any other block
# it already leaves out of its ranges, recognising none, so the check loses nothing.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$XSESSION_ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$XSESSION_ROOT/scripts/ubsan.supp"
# The app paints with Qt's raster engine and needs no OpenGL. Qt's GLX check would load Mesa's
# software driver, which keeps a buffer for good and is unloaded before the leak check runs, so no
# suppression could name it.
export QT_XCB_GL_INTEGRATION=none

# The frame of an end-to-end test of build $1: a work folder (work), an X server and, with "testnet" as
# $2, the loopback network and its control address (control, see xsession_ask). When the script exits,
# the app, the processes named in XSESSION_PIDS, the network and the X server are ended and the work
# folder goes (see XSESSION_KEEP).
xsession_begin() {
    work=$(mktemp -d)
    XSESSION_PIDS=
    # A step that fails names itself: the script's line and the command.
    set -E
    trap 'echo "failed at ${BASH_SOURCE[0]##*/}:$LINENO: $BASH_COMMAND" >&2' ERR
    trap xsession_end EXIT
    xsession_start
    if [ "${2:-}" = testnet ]; then
        xsession_testnet_start "$1" "$work"
        xsession_testnet_control
    fi
}

xsession_end() {
    local status=$?
    # Every step runs, whatever the one before it returned.
    set +e
    trap - ERR
    # A failed run shows how the app's log ended (a crash or a sanitizer report is there).
    if [ "$status" -ne 0 ] && [ -n "${XSESSION_APP_LOG:-}" ] && [ -f "$XSESSION_APP_LOG" ]; then
        echo "the end of $XSESSION_APP_LOG:" >&2
        tail -n 60 "$XSESSION_APP_LOG" >&2
    fi
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null
    local pid
    for pid in ${XSESSION_PIDS:-}; do
        kill "$pid" 2>/dev/null
    done
    xsession_testnet_stop
    xsession_stop
    # XSESSION_KEEP=1 keeps the folder (logs, data, pictures) to look at after a failure.
    if [ -n "${XSESSION_KEEP:-}" ]; then
        echo "kept $work" >&2
    else
        rm -rf "$work"
    fi
}

# Starts Xvfb on a free display and exports DISPLAY, and a session bus of its own unless one is given;
# xsession_stop ends them. Without a bus address the D-Bus library would start one by forking
# dbus-launch from the app, and a process forked from a threaded app built with AddressSanitizer can
# hang before it runs anything (the sanitizer's locks stay held in the child): the app's start then
# waits for the bus for good. A desktop session always has its bus.
xsession_start() {
    local n
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
        local bus
        bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) || return 1
        export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
        XSESSION_BUS_PID=$(sed -n 2p <<<"$bus")
    fi
    # The server picks a free display itself and says which (sessions started side by side could
    # otherwise both take the display that looked free, and one would drive the other's server).
    local said
    said=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$said" >/dev/null 2>&1 &
    XSESSION_PID=$!
    for _ in $(seq 1 200); do
        n=$(tr -dc 0-9 <"$said")
        if [ -n "$n" ] && [ "$(wc -l <"$said")" -ge 1 ]; then
            rm -f "$said"
            export DISPLAY=":$n"
            for _ in $(seq 1 100); do
                xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
                kill -0 "$XSESSION_PID" 2>/dev/null || break
                sleep 0.05
            done
            break
        fi
        kill -0 "$XSESSION_PID" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$said"
    echo "xsession: no X server could be started" >&2
    return 1
}

xsession_stop() {
    [ -n "${XSESSION_PID:-}" ] && kill "$XSESSION_PID" 2>/dev/null && wait "$XSESSION_PID" 2>/dev/null
    XSESSION_PID=
    if [ -n "${XSESSION_BUS_PID:-}" ]; then
        kill "$XSESSION_BUS_PID" 2>/dev/null
        unset DBUS_SESSION_BUS_ADDRESS XSESSION_BUS_PID
    fi
}

# Waits for the app's window (titled "Тивра", after the unread count); prints its id.
xsession_window() {
    xdotool search --sync --onlyvisible --name 'Тивра$' 2>/dev/null | head -n 1
}

# Starts build $1's tivra with the further arguments, its output appended to the log $2, and waits (up
# to 40 s) for its window; sets app (the process) and win (the window).
xsession_app_start() {
    local build=$1 log=$2
    shift 2
    XSESSION_APP_LOG=$log
    "$build/tivra" "$@" >>"$log" 2>&1 &
    app=$!
    win=$(timeout 40 bash -c 'source "$0"; xsession_window' "$XSESSION_HELPERS")
    [ -n "$win" ] || { cat "$log"; echo "no window"; xsession_app_stacks; return 1; }
}

# Prints where each of the app's threads is (for a start that shows no window), when gdb is there.
xsession_app_stacks() {
    command -v gdb >/dev/null || return 0
    kill -0 "$app" 2>/dev/null || { echo "the app has ended"; return 0; }
    timeout 60 gdb -p "$app" -batch -nx -ex 'set print frame-arguments none' -ex 'thread apply all bt 30' 2>/dev/null |
        grep -E '^(Thread|#)' | head -n 400
}

# Asks the app to close with signal $2 (TERM by default), then checks its end (xsession_app_ended).
xsession_app_quit() {
    kill -"${2:-TERM}" "$app"
    xsession_app_ended "$1" "SIG${2:-TERM}"
}

# Closes the app's window as a window manager's close button would (build $1's xclose), then checks its
# end (xsession_app_ended) with the log $2.
xsession_app_close() {
    "$1/xclose" "$win"
    xsession_app_ended "$2" "the window's close"
}

# Checks that the app, asked to close by $2, ends by itself within XSESSION_QUIT_SECONDS, with exit
# status 0 and no sanitizer report in its log $1.
xsession_app_ended() {
    local log=$1 how=$2 status=0
    for _ in $(seq 1 $((XSESSION_QUIT_SECONDS * 10))); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$app" 2>/dev/null; then
        kill -KILL "$app"
        wait "$app" 2>/dev/null || true
        app=
        tail -n 40 "$log"
        echo "the app did not end within ${XSESSION_QUIT_SECONDS}s of $how"
        return 1
    fi
    wait "$app" || status=$?
    app=
    if [ "$status" -ne 0 ] || grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log"; then
        tail -n 80 "$log"
        echo "exit status $status after $how"
        return 1
    fi
}

# Ends the app at once, as a crash or a power cut would.
xsession_app_kill() {
    kill -KILL "$app"
    wait "$app" 2>/dev/null || true
    app=
}

# The red and green (0-255) of the pixel at x y of window $1, as "r,g".
xsession_pixel() {
    local shot
    shot=$(mktemp --suffix=.png)
    xsession_shot "$1" "$shot"
    convert "$shot" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)]" info:
    rm -f "$shot"
}

# The blue (0-255) of the pixel at x y of window $1.
xsession_pixel_blue() {
    local shot
    shot=$(mktemp --suffix=.png)
    xsession_shot "$1" "$shot"
    convert "$shot" -format "%[fx:int(255*p{$2,$3}.b)]" info:
    rm -f "$shot"
}

# Clicks at x y inside window $1.
xsession_click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Writes window $1 to the PNG $2.
xsession_shot() {
    import -window "$1" "$2"
}

# Starts a loopback server: PROGRAM ARGS... --write-config CONFIG, its output in LOG; waits until it
# says "ready". Exports TESTNET_CONFIG and TESTNET_PID. xsession_testnet_stop ends it.
# Usage: xsession_server_start LOG CONFIG PROGRAM [ARGS...]
xsession_server_start() {
    local log=$1 config=$2
    shift 2
    "$@" --write-config "$config" >"$log" 2>&1 &
    TESTNET_PID=$!
    export TESTNET_CONFIG="$config"
    for _ in $(seq 1 200); do
        grep -q '^ready' "$log" 2>/dev/null && return 0
        kill -0 "$TESTNET_PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$log" >&2
    echo "xsession: the loopback server did not start" >&2
    return 1
}

# Starts the loopback network of build $1, writing its configuration into folder $2.
xsession_testnet_start() {
    xsession_server_start "$2/testnet.log" "$2/tivra.ini" "$1/tivra-testnet"
}

xsession_testnet_stop() {
    [ -n "${TESTNET_PID:-}" ] && kill "$TESTNET_PID" 2>/dev/null && wait "$TESTNET_PID" 2>/dev/null
    TESTNET_PID=
}

# With the loopback network started: its control address, in control.
xsession_testnet_control() {
    control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
    [ -n "$control" ] || { cat "$work/testnet.log"; echo "xsession: the loopback network gave no control address"; return 1; }
}
# The control's answer to GET $1 (fails when there is none).
xsession_ask() { curl -sf --max-time 10 "$control/$1"; }

# Waits until two pictures of window $1 in a row are the same, so no transition is caught half-way. A
# text caret blinks every half second, and on a loaded machine two pictures with their comparison take
# about as long, so a window with a caret would seldom give two equal pictures: four in a row that
# differ by a caret's few pixels at most (CARET_PIXELS) count as settled too. Four, not two: the last
# frames of an easing transition may move no more than that for a picture or two.
xsession_settle() {
    local a b d small=0
    a=$(mktemp --suffix=.png)
    b=$(mktemp --suffix=.png)
    xsession_shot "$1" "$a"
    for _ in $(seq 1 100); do
        sleep 0.1
        xsession_shot "$1" "$b"
        d=$(compare -metric AE "$a" "$b" null: 2>&1 || true)
        if [ "$d" = "0" ]; then
            rm -f "$a" "$b"
            return 0
        fi
        if awk -v d="$d" -v most="${CARET_PIXELS:-64}" 'BEGIN { exit !(d ~ /^[0-9]+$/ && d + 0 <= most) }'; then
            small=$((small + 1))
            if [ "$small" -ge 3 ]; then
                rm -f "$a" "$b"
                return 0
            fi
        else
            small=0
        fi
        cp "$b" "$a"
    done
    rm -f "$a" "$b"
    echo "xsession: the window kept changing for 100 pictures in a row" >&2
    return 1
}

# From the first start's tour in window $1 (360x640): the KVIM sign-in with login $2 and password $3,
# by the widgets' names (xsession_sign_in_form), in the widget list of folder $4 (TIVRA_UI_AUDIT by
# default; the app must have been started with it). Returns once the contacts tab shows the account's
# first contact (up to 90 s: the sanitized app on a loaded machine took over 30): the tab comes at once,
# its list only with the login. Going by the names, no click or typed key lands before its screen or its
# field is there.
xsession_sign_in_kvim() {
    local win=$1 TIVRA_UI_AUDIT=${4:-${TIVRA_UI_AUDIT:-}}
    if [ -z "$TIVRA_UI_AUDIT" ]; then
        echo "xsession: signing in finds the form by the app's widget list: start the app with TIVRA_UI_AUDIT" >&2
        return 1
    fi
    xsession_sign_in_kvim_form "$2" "$3" || return 1
    local rg end=$(($(xsession_now_us) + 90 * 1000000))
    while [ "$(xsession_now_us)" -lt "$end" ]; do
        rg=$(xsession_pixel "$win" 30 120)
        # The first row's picture, not the light grey or white of an empty list; or the shade of an
        # alert, such as a refused login's.
        if [ "${rg%,*}" -lt 220 ] || [ "${rg#*,}" -lt 220 ]; then
            xsession_settle "$win"
            # The widget list is written a few times a second: the one after the settled picture.
            local scans
            scans=$(xsession_scans)
            xsession_wait_for 10 "the widget list written anew" xsession_scanned_since "$scans" || return 1
            xsession_hidden popupBox && return 0
            break
        fi
        sleep 0.1
    done
    [ -n "${work:-}" ] && xsession_shot "$win" "$work/failed.png" 2>/dev/null
    if xsession_shown popupBox; then
        echo "xsession: signing in ended in an alert" >&2
    else
        echo "xsession: no contact shown after signing in (colour $rg)" >&2
    fi
    echo "xsession: the widgets shown: $(awk '{ print $1 }' "$TIVRA_UI_AUDIT/widgets.txt" 2>/dev/null | tr '\n' ' ')" >&2
    [ -z "${control:-}" ] || echo "xsession: the server has $2 online: $(xsession_ask "online?login=$2")" >&2
    return 1
}

# In window $1 (360x640), on the contacts tab: the first contact's chat, the quick attach menu, the album,
# and the picture at path $2 picked in the album's dialog. The preview follows.
# The path is pasted in one go into the file name field, which has the focus (typed keys can be lost under
# load), and taken with Return; while the dialog stays open, that is done again in the window that then
# carries its name.
xsession_album_dialog_gone() { ! xdotool search --onlyvisible --name "Из галереи" >/dev/null 2>&1; }
xsession_pick_album_photo() {
    xsession_click "$1" 180 120
    xsession_settle "$1"
    xsession_click "$1" 340 615
    xsession_settle "$1"
    xsession_click "$1" 271 502 # "from the album"
    xsession_album_pick "$2"
}

# In the album's open dialog: the picture at path $1 picked.
xsession_album_pick() {
    local dialog attempt
    for attempt in 1 2 3; do
        dialog=$(timeout 60 xdotool search --sync --onlyvisible --name "Из галереи" 2>/dev/null | head -n 1)
        [ -n "$dialog" ] || { echo "xsession: no album dialog" >&2; return 1; }
        printf '%s' "$1" | xclip -selection clipboard >/dev/null 2>&1
        xdotool key --window "$dialog" ctrl+a ctrl+v Return 2>/dev/null || true
        # Return closes the dialog on its press: xdotool then fails on the window that has gone and never
        # sends the release, and the X server repeats a held Return into whatever window has the focus
        # next (it pressed the photo viewer's back button). Release it here.
        xdotool keyup Return 2>/dev/null || true
        xsession_wait_for 10 "the album dialog to take the path" xsession_album_dialog_gone && return 0
        echo "xsession: the album dialog is still open after try $attempt" >&2
    done
    return 1
}

# With TIVRA_UI_AUDIT set (the app's list of its shown widgets, platform/ui/layoutaudit.h): the centre
# "x y" of the widget named $1 as the app last saw it; nothing when it is not shown.
xsession_where() {
    local map="$TIVRA_UI_AUDIT/widgets.txt"
    [ -f "$map" ] && awk -v n="$1" '$1 == n { print $2 + int($4 / 2), $3 + int($5 / 2); exit }' "$map"
}

# Where the widget named $1 lies as the app last saw it: "x y width height"; nothing when it is not shown.
xsession_frame() {
    local map="$TIVRA_UI_AUDIT/widgets.txt"
    [ -f "$map" ] && awk -v n="$1" '$1 == n { print $2, $3, $4, $5; exit }' "$map"
}

# The microseconds since the epoch (bash's clock, whatever the locale's decimal mark).
xsession_now_us() { echo "${EPOCHREALTIME//[.,]/}"; }

# Waits up to $1 seconds until the command $3... succeeds, trying it every 0.1 s; $2 says what is
# awaited. The time-out is a deadline, however long a try takes; be generous, the sanitizer build is
# several times slower. After each failed try the shell code in XSESSION_ALIVE, when set, is run: it
# says whether what the test drives still lives (xsession_app_alive for a single app), and when it
# fails the wait ends at once with status 1. On a time-out the window (win) goes to $work/failed.png, the
# shell code in XSESSION_ON_TIMEOUT runs when set, and the status is 1.
xsession_wait_for() {
    local seconds=$1 what=$2 end
    shift 2
    end=$(($(xsession_now_us) + seconds * 1000000))
    while :; do
        "$@" && return 0
        if [ -n "${XSESSION_ALIVE:-}" ] && ! eval "$XSESSION_ALIVE"; then
            echo "xsession: ended while waiting for $what"
            return 1
        fi
        [ "$(xsession_now_us)" -lt "$end" ] || break
        sleep 0.1
    done
    [ -n "${win:-}" ] && [ -n "${work:-}" ] && xsession_shot "$win" "$work/failed.png" 2>/dev/null || true
    [ -z "${XSESSION_ON_TIMEOUT:-}" ] || eval "$XSESSION_ON_TIMEOUT" || true
    echo "xsession: never $what (${seconds}s)"
    return 1
}

# Whether the app (app) still runs; when it has ended, the end of its log (XSESSION_APP_LOG) is shown.
xsession_app_alive() {
    [ -z "${app:-}" ] && return 0
    kill -0 "$app" 2>/dev/null && return 0
    tail -n 40 "${XSESSION_APP_LOG:-/dev/null}"
    echo "xsession: the app has ended"
    return 1
}

# The number of times the app has looked at its widgets so far (TIVRA_UI_AUDIT's scans.txt).
xsession_scans() { cat "$TIVRA_UI_AUDIT/scans.txt" 2>/dev/null || echo 0; }
# Whether the app has looked at its widgets at least $2 times (2 by default) since it counted $1.
xsession_scanned_since() { [ "$(xsession_scans)" -ge $(($1 + ${2:-2})) ]; }

# Whether the widget named $1 is shown as the app last saw it.
xsession_shown() { [ -n "$(xsession_where "$1")" ]; }
xsession_hidden() { [ -z "$(xsession_where "$1")" ]; }

# Waits up to $3 seconds (60 by default) until the widget named $2 shows ($1 = shown) or goes
# ($1 = gone), while the app lives (xsession_wait_for).
xsession_wait_widget() {
    local XSESSION_ALIVE=${XSESSION_ALIVE:-xsession_app_alive}
    if [ "$1" = shown ]; then
        xsession_wait_for "${3:-60}" "$2 to show" xsession_shown "$2"
    else
        xsession_wait_for "${3:-60}" "$2 to go" xsession_hidden "$2"
    fi
}

xsession_await() { xsession_wait_widget shown "$1"; }
xsession_gone() { xsession_wait_widget gone "$1"; }

# Clicks the centre of the widget named $1 once it shows and the window has stopped moving.
xsession_tap() {
    xsession_wait_widget shown "$1" || return 1
    xsession_settle "$win"
    local x y
    read -r x y <<<"$(xsession_where "$1")"
    xsession_click "$win" "$x" "$y"
}

# Whether the widget named $1 shows and keeps its frame over the app's next two looks at its widgets
# (each 0.2 s apart; up to 5 s for them to come).
xsession_still() {
    local frame scans
    frame=$(xsession_frame "$1")
    [ -n "$frame" ] || return 1
    scans=$(xsession_scans)
    for _ in $(seq 1 50); do
        xsession_scanned_since "$scans" && break
        sleep 0.1
    done
    [ "$(xsession_frame "$1")" = "$frame" ]
}

# Clicks the centre of the widget named $1 once it shows and stands still in the app's widget list,
# without waiting for the whole window to stop changing (a running call's light and the bar back to it
# blink for as long as they show). A screen that slides in carries its buttons with it: a click where
# the app last saw one falls beside it by the time it arrives.
xsession_press() {
    local XSESSION_ALIVE=${XSESSION_ALIVE:-xsession_app_alive}
    xsession_wait_for 60 "$1 to show and stand still" xsession_still "$1" || return 1
    local x y
    read -r x y <<<"$(xsession_where "$1")"
    xsession_click "$win" "$x" "$y"
}

# Taps the widget named $1 until the widget named $2 shows, up to three times: a tap that reaches the
# window as the screen under it finishes its transition can be lost, as a user's would be. Each wait
# lasts up to 30 s (the sanitized app on a loaded machine is slow); a tap is repeated only while $1
# still shows and $2 does not, and says so.
xsession_tap_until() {
    local try end
    for try in 1 2 3; do
        xsession_tap "$1" || return 1
        end=$(($(xsession_now_us) + 30 * 1000000))
        while [ "$(xsession_now_us)" -lt "$end" ]; do
            xsession_shown "$2" && return 0
            xsession_app_alive >/dev/null || { xsession_app_alive; return 1; }
            sleep 0.1
        done
        xsession_shown "$1" || break
        [ "$try" -lt 3 ] && echo "xsession: $2 did not show after tapping $1; tapping again" >&2
    done
    [ -n "${work:-}" ] && xsession_shot "$win" "$work/failed.png" 2>/dev/null
    echo "xsession: never $2 to show after tapping $1" >&2
    return 1
}

# From the first start's tour in window $win: the tour closed, then the sign-in form of the start
# screen's button $1 (loginKvimButton, loginUVOButton) sent with login $2 and password $3, all by the
# widgets' names.
xsession_sign_in_form() {
    xdotool windowfocus "$win"
    xsession_await walkCloseButton || return 1
    xdotool key --window "$win" Escape # the tour
    xsession_gone walkCloseButton || return 1
    xsession_settle "$win" || return 1
    xsession_tap_until "$1" loginField || return 1
    xsession_tap loginField || return 1
    xdotool type --window "$win" --delay 10 "$2"
    xsession_tap passwordField || return 1
    xdotool type --window "$win" --delay 10 "$3"
    xdotool key --window "$win" Return
}
# The same with the KVIM form: login $1, password $2.
xsession_sign_in_kvim_form() { xsession_sign_in_form loginKvimButton "$1" "$2"; }

# With the app signed in (window $win): a UVO account added from the profile tab with login $1 and
# password $2, all by the widgets' names.
xsession_sign_in_uvo_form() {
    xsession_tap tab3
    xsession_tap addAccountRow
    xsession_await actionSheet
    xsession_tap popupButton1 # "Учётная запись UVO"
    xsession_tap loginField
    xdotool type --window "$win" --delay 10 "$1"
    xsession_tap passwordField
    xdotool type --window "$win" --delay 10 "$2"
    xdotool key --window "$win" Return
}

# Fails with the audit's findings when a shown text did not fit its place or was not Russian.
xsession_audit_clean() {
    local problems="$TIVRA_UI_AUDIT/problems.txt"
    [ -s "$problems" ] || return 0
    cat "$problems"
    echo "xsession: the screens show texts that do not fit or are not Russian"
    return 1
}

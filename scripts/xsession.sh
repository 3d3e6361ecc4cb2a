# Helpers for driving build/tivra in a real X server (Xvfb), sourced by the end-to-end tests and the
# screenshot script. Needs xvfb, xdotool and imagemagick (scripts/packages.txt).

# Starts Xvfb on a free display and exports DISPLAY; xsession_stop ends it.
xsession_start() {
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        XSESSION_PID=$!
        export DISPLAY=":$n"
        for _ in $(seq 1 100); do
            xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
            kill -0 "$XSESSION_PID" 2>/dev/null || break
            sleep 0.05
        done
    done
    echo "xsession: no X server could be started" >&2
    return 1
}

xsession_stop() {
    [ -n "${XSESSION_PID:-}" ] && kill "$XSESSION_PID" 2>/dev/null && wait "$XSESSION_PID" 2>/dev/null
    XSESSION_PID=
}

# Waits (up to 20 s) for a window called Tivra; prints its id.
xsession_window() {
    xdotool search --sync --onlyvisible --name '^Tivra' 2>/dev/null | head -n 1
}

# Clicks at x y inside window $1.
xsession_click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Writes window $1 to the PNG $2.
xsession_shot() {
    import -window "$1" "$2"
}

# Starts the loopback network of build $1, writing its configuration into folder $2; exports
# TESTNET_CONFIG and TESTNET_PID. xsession_testnet_stop ends it.
xsession_testnet_start() {
    "$1/tivra-testnet" --write-config "$2/tivra.ini" >"$2/testnet.log" 2>&1 &
    TESTNET_PID=$!
    export TESTNET_CONFIG="$2/tivra.ini"
    for _ in $(seq 1 200); do
        grep -q '^ready' "$2/testnet.log" 2>/dev/null && return 0
        kill -0 "$TESTNET_PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$2/testnet.log" >&2
    echo "xsession: the loopback network did not start" >&2
    return 1
}

xsession_testnet_stop() {
    [ -n "${TESTNET_PID:-}" ] && kill "$TESTNET_PID" 2>/dev/null && wait "$TESTNET_PID" 2>/dev/null
    TESTNET_PID=
}

# Waits until two pictures of window $1 in a row are the same, so no transition is caught half-way.
xsession_settle() {
    local a b
    a=$(mktemp --suffix=.png)
    b=$(mktemp --suffix=.png)
    xsession_shot "$1" "$a"
    for _ in $(seq 1 50); do
        sleep 0.1
        xsession_shot "$1" "$b"
        if [ "$(compare -metric AE "$a" "$b" null: 2>&1 || true)" = "0" ]; then
            rm -f "$a" "$b"
            return 0
        fi
        cp "$b" "$a"
    done
    rm -f "$a" "$b"
    return 1
}

# On the welcome screen of window $1 (360x640): the KVIM sign-in with login $2 and password $3.
xsession_sign_in_kvim() {
    xsession_settle "$1"
    xsession_click "$1" 180 296
    xsession_settle "$1"
    xdotool type --window "$1" --delay 10 "$2"
    xsession_click "$1" 180 139
    xdotool type --window "$1" --delay 10 "$3"
    xdotool key --window "$1" Return
}

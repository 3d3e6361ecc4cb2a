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

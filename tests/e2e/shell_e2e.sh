#!/usr/bin/env bash
# The window as a person meets it: the app starts on an empty data folder in a real X server, shows the
# tour, which a click on its close button leaves for the welcome screen, holds its data folder against
# a second instance, and ends cleanly on SIGTERM with its folders private; the next start skips the tour
# and ends as cleanly when its window is closed.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build"

xsession_app_start "$build" "$work/app.log" --data-dir "$work/data"

same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = "0" ]; }
# Pictures of one screen: whether a button shows the keyboard focus ring depends on whether the window
# manager gave the window the focus, so up to 2 % of the pixels may differ.
similar() {
    local differ
    differ=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    [[ "$differ" =~ ^[0-9]+$ ]] && [ "$differ" -le $(( $(identify -format '%w*%h' "$1") / 50 )) ]
}
# Shoots window $1 into $3 until the picture differs from $2 and has settled (two equal shots in a row).
changed_shot() {
    local previous="$work/previous.png"
    cp "$2" "$previous"
    for _ in $(seq 1 100); do
        xsession_shot "$1" "$3"
        if ! same "$2" "$3" && same "$previous" "$3"; then
            return 0
        fi
        cp "$3" "$previous"
        sleep 0.1
    done
    return 1
}

# The tour covers the window on the first start; an arrow key turns its page, its close button (top
# right) leaves it.
xsession_shot "$win" "$work/walk1.png"
xdotool key --window "$win" Right
changed_shot "$win" "$work/walk1.png" "$work/walk2.png" || { echo "the tour did not turn its page"; exit 1; }
xsession_click "$win" 338 22
changed_shot "$win" "$work/walk2.png" "$work/welcome.png" || { echo "the tour did not close"; exit 1; }
xsession_settle "$win"
xsession_shot "$win" "$work/welcome.png"

# A second instance on the same data folder refuses to start.
if "$build/tivra" --data-dir "$work/data" >"$work/second.log" 2>&1; then
    echo "a second instance started on the same data folder"; exit 1
fi
grep -q "in use" "$work/second.log"
! grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/second.log" || { cat "$work/second.log"; exit 1; }

xsession_app_quit "$work/app.log"
[ "$(stat -c %a "$work/data/Documents")" = 700 ]
LC_ALL=C grep -qaP 'k\x00W\x00a\x00l\x00k\x00S' "$work/data/Documents/preferences.dat" || { echo "the tour was not remembered"; exit 1; }
[ "$(stat -c %a "$work/data/Documents/preferences.dat")" = 600 ]

# The tour is shown once: the next start opens on the welcome screen.
xsession_app_start "$build" "$work/app2.log" --data-dir "$work/data"
convert -size 360x640 xc:black "$work/blank.png"
changed_shot "$win" "$work/blank.png" "$work/again.png" || { echo "no picture after the restart"; exit 1; }
# The welcome screen's text and buttons, above its page dots, once the window has stopped changing (a
# slow start can pause between two of its pictures, so it is looked at again for up to 20 s).
convert "$work/welcome.png" -crop 360x400+0+0 "$work/welcome-top.png"
welcome_shown() {
    xsession_settle "$win" && xsession_shot "$win" "$work/again.png" &&
        convert "$work/again.png" -crop 360x400+0+0 "$work/again-top.png" &&
        similar "$work/welcome-top.png" "$work/again-top.png"
}
xsession_wait_for 20 "the welcome screen after the restart" welcome_shown ||
    { echo "the second start does not open on the welcome screen"; exit 1; }
# This time the window's close button ends it.
xsession_app_close "$build" "$work/app2.log"
echo "shell e2e: ok"

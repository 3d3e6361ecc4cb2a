#!/usr/bin/env bash
# The settings as a person uses them: signed in on the loopback network, from the profile tab to the
# settings screen, a switch turned on, the app killed at once, and the switch still on after the restart.
set -euo pipefail
build=$1
helpers="$(dirname "$0")/../../scripts/xsession.sh"
source "$helpers"
work=$(mktemp -d)
trap '[ -n "${app:-}" ] && kill "$app" 2>/dev/null; xsession_testnet_stop; xsession_stop; rm -rf "$work"' EXIT
xsession_start
xsession_testnet_start "$build" "$work"

# The colour of the pixel at x y of window $1.
pixel() {
    xsession_shot "$1" "$work/pixel.png"
    convert "$work/pixel.png" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)]" info:
}
# Waits until the switch at x y of window $1 is green (on) or grey (off), as $4 says.
wait_switch() {
    for _ in $(seq 1 200); do
        local rg r g
        rg=$(pixel "$1" "$2" "$3")
        r=${rg%,*}
        g=${rg#*,}
        # A black picture is a window not drawn yet: it proves neither state.
        if [ $((r + g)) -lt 30 ]; then sleep 0.1; continue; fi
        if [ "$4" = on ] && [ "$g" -gt $((r + 40)) ]; then return 0; fi
        if [ "$4" = off ] && [ "$g" -le $((r + 20)) ]; then return 0; fi
        sleep 0.1
    done
    echo "the switch at $2,$3 is not $4 (colour $rg)"
    return 1
}
# Waits until two shots of window $1 in a row are the same, so no transition is caught half-way.
settle() {
    xsession_shot "$1" "$work/a.png"
    for _ in $(seq 1 50); do
        sleep 0.1
        xsession_shot "$1" "$work/b.png"
        [ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)" = "0" ] && return 0
        cp "$work/b.png" "$work/a.png"
    done
    return 1
}
start() {
    "$build/tivra" --config "$TESTNET_CONFIG" --data-dir "$work/data" >>"$work/app.log" 2>&1 &
    app=$!
    win=$(timeout 20 bash -c 'source "$0"; xsession_window' "$helpers")
    [ -n "$win" ] || { cat "$work/app.log"; echo "no window"; exit 1; }
}
# Profile tab, then its settings row; the compact mode switch is the third row of the first section.
open_settings() {
    settle "$win"
    xsession_click "$win" 315 615
    settle "$win"
    xsession_click "$win" 180 460
    settle "$win"
}
switch_x=280
switch_y=199

start
settle "$win"
xsession_click "$win" 338 22 # leaves the first-run tour
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
open_settings
wait_switch "$win" $switch_x $switch_y off
xsession_click "$win" $switch_x $switch_y
wait_switch "$win" $switch_x $switch_y on
kill -KILL "$app"
wait "$app" 2>/dev/null || true
app=

start
open_settings
wait_switch "$win" $switch_x $switch_y on
kill -TERM "$app"
wait "$app" || { echo "exit status $? after SIGTERM"; exit 1; }
app=
echo "settings e2e: ok"

#!/usr/bin/env bash
# The settings as a person uses them: signed in on the loopback network, from the profile tab to the
# settings screen, a switch turned on, the app killed at once, and the switch still on after the restart.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

# Waits until the switch at x y of window $1 is green (on) or grey (off), as $4 says.
wait_switch() {
    for _ in $(seq 1 200); do
        local rg r g
        rg=$(xsession_pixel "$1" "$2" "$3")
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
# The sign-in finds the form's fields by the widgets' names.
export TIVRA_UI_AUDIT="$work/audit"
start() {
    xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
}
# Profile tab, then its settings row; the compact mode switch is the third row of the first section.
open_settings() {
    xsession_settle "$win"
    xsession_click "$win" 315 615
    xsession_settle "$win"
    xsession_click "$win" 180 460
    xsession_settle "$win"
}
switch_x=280
switch_y=199

start
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
open_settings
wait_switch "$win" $switch_x $switch_y off
xsession_click "$win" $switch_x $switch_y
wait_switch "$win" $switch_x $switch_y on
xsession_app_kill

start
open_settings
wait_switch "$win" $switch_x $switch_y on
xsession_app_quit "$work/app.log"
echo "settings e2e: ok"

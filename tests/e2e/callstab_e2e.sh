#!/usr/bin/env bash
# The call screens, the bar back to a call and the calls tab, as two users on the loopback network meet
# them, by keyboard where a user would: Ivan calls Maria from their chat, she answers with Return; Ivan
# goes back to the app (Alt+Left), the green bar shows on every tab and brings the call back; Esc hangs
# up. Maria declines with Esc: Ivan hears the busy tone, and neither the ring nor the waiting tone goes
# on (the apps' call control traces the sounds they start and stop). Ivan gives up on two calls:
# Maria's calls tab gets a badge and one missed row "(2)", which outlives a restart, calls Ivan back and
# goes with the trash. Maria removes her account during a last call, and Ivan is told. Both apps look at
# their own labels meanwhile (TIVRA_UI_AUDIT), at 360x640 and Maria's later at 900x600: a cut text or an
# English word fails the test.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

# Starts the app of user $1 with its own folders and audit; makes it the one the helpers drive.
start_app() {
    mkdir -p "$work/$1/home"
    HOME=$work/$1/home TIVRA_UI_AUDIT=$work/$1/audit TIVRA_CALL_CONTROL=$work/$1/calls \
        "$build/tivra" --config "$TESTNET_CONFIG" \
        --data-dir "$work/$1/data" >>"$work/$1.log" 2>&1 &
    eval "app_$1=$!"
    local w
    w=$(timeout 60 xdotool search --sync --onlyvisible --pid "$!" 2>/dev/null | head -n 1)
    [ -n "$w" ] || { cat "$work/$1.log"; echo "no window for $1"; return 1; }
    eval "win_$1=$w"
    use "$1"
}
# The helpers below act on the app of user $1.
use() {
    local a="app_$1" w="win_$1"
    app=${!a} win=${!w}
    TIVRA_UI_AUDIT=$work/$1/audit
    XSESSION_APP_LOG=$work/$1.log
}
await() { xsession_wait_widget shown "$1"; }
gone() { xsession_wait_widget gone "$1"; }
tap() {
    await "$1"
    xsession_settle "$win"
    xsession_tap "$1"
}
key() { xdotool key --window "$win" "$@"; }
# Clicks the widget $1 once it stands still, without waiting for the window to (the bar back to a
# running call blinks, and so does the light of its screen).
press() { xsession_press "$1"; }
# Row $1 (0 the first) of the calls tab shows the count $2 ("" for none) and the kind $3 (its mark).
row_shows() {
    awk -v r="$1" -v c="$2" -v k="$3" '
        { name[NR] = $1; y[NR] = $3 }
        $1 == "callLogRow" && rows++ == r { t = $3; h = $5 }
        END {
            if (!h) exit 1
            for (i = 1; i <= NR; i++) {
                if (y[i] < t || y[i] >= t + h) continue
                if (name[i] == k) kind = 1
                if (name[i] ~ /^\(/) { any = 1; if (name[i] == c) count = 1 }
            }
            exit !(kind && (c == "" ? !any : count))
        }' "$TIVRA_UI_AUDIT/widgets.txt" 2>/dev/null
}
wait_row() {
    for _ in $(seq 1 600); do
        row_shows "$@" && return 0
        sleep 0.1
    done
    xsession_shot "$win" "$work/failed.png"
    echo "row $1 never showed count '$2' and mark $3"
    return 1
}
# Whether the app of user $1 started the sound $2 after the first $3 lines of its sound trace.
started() { tail -n +$(($3 + 1)) "$work/$1/calls/sounds.txt" 2>/dev/null | grep -qx "START $2"; }
traced() { cat "$work/$1/calls/sounds.txt" 2>/dev/null | wc -l; }
# Whether every ring and waiting tone that the app of user $1 started has been stopped.
quiet() {
    awk '$2 == "call_in_short" || $2 == "call_waiting" { on[$2] = ($1 == "START") }
         END { for (s in on) if (on[s]) exit 1 }' "$work/$1/calls/sounds.txt" 2>/dev/null
}
# The red of the calls tab's badge, at its left end.
badged() {
    local c
    c=$(xsession_pixel "$win" 237 600)
    [ "${c%,*}" -gt 170 ] && [ "${c#*,}" -lt 110 ]
}
sign_in() {
    xsession_sign_in_kvim "$win" "$1" "$2"
}

start_app ivan
XSESSION_PIDS="$app_ivan"
sign_in ivan@example.test ivan-demo
start_app maria
XSESSION_PIDS="$app_ivan $app_maria"
xdotool windowmove "$win_maria" 400 0
sign_in maria@example.test maria-demo

# Both lists show the other user online first (the second row's dot turns green).
online() {
    for _ in $(seq 1 600); do
        local c
        c=$(xsession_pixel "$win" 337 185)
        [ "${c#*,}" -gt $((${c%,*} + 60)) ] && return 0
        sleep 0.1
    done
    echo "never online in the list of $1"
    return 1
}
use ivan
online ivan
use maria
online maria

# Ivan calls Maria from their chat; she answers with Return.
use ivan
xsession_click "$win" 180 120
tap quickCallButton
await callCancelButton
use maria
await callAcceptButton
xsession_settle "$win"
[ -z "${CALLSTAB_E2E_SHOTS:-}" ] || xsession_shot "$win" "$CALLSTAB_E2E_SHOTS/ringing.png"
key Return
await callStopButton
use ivan
await callStopButton
[ -z "${CALLSTAB_E2E_SHOTS:-}" ] || xsession_shot "$win" "$CALLSTAB_E2E_SHOTS/callscreen.png"

# Back to the app: the bar above the tab, on every tab; it brings the call screen back. (The bar blinks:
# the window never stands still while it shows.)
key alt+Left
gone callStopButton
await returnToCallBar
bar_in_place() {
    for _ in $(seq 1 100); do
        [ "$(xsession_frame returnToCallBar)" = "0 0 360 54" ] && return 0
        sleep 0.1
    done
    echo "the bar lies at $(xsession_frame returnToCallBar) on $1"
    return 1
}
bar_in_place "the chat"
[ -z "${CALLSTAB_E2E_SHOTS:-}" ] || xsession_shot "$win" "$CALLSTAB_E2E_SHOTS/bar.png"
key alt+Left
gone chatInputPanel
for tab in tab1 tab2 tab0; do
    press "$tab"
    bar_in_place "$tab"
done
press returnToCallBar
await callStopButton
# Esc goes back to the app and the call goes on; the bar brings the screen back, whose button hangs up.
key Escape
gone callScreen
press returnToCallBar
await callStopButton
press callStopButton
await callCloseButton
use maria
await callCloseButton
gone callScreen
use ivan
gone callScreen
gone returnToCallBar

# Maria declines the next call with Esc; Ivan's screen ends the call with the busy tone, and the ring
# and the waiting tone stop.
xsession_settle "$win"
xsession_click "$win" 180 120
tones=$(traced ivan) rings=$(traced maria)
tap quickCallButton
xsession_wait_for 30 "Ivan's waiting tone" started ivan call_waiting "$tones"
use maria
await callAcceptButton
xsession_wait_for 30 "Maria's ring" started maria call_in_short "$rings"
xsession_settle "$win"
key Escape
gone callScreen
xsession_wait_for 30 "Maria's ring to stop" quiet maria
use ivan
await callCloseButton
xsession_wait_for 30 "the busy tone at Ivan's" started ivan busy "$tones"
xsession_wait_for 30 "Ivan's waiting tone to stop" quiet ivan
gone callScreen

# Ivan gives up twice while Maria's app rings: her calls tab gets a badge and one missed row "(2)".
for _ in 1 2; do
    use ivan
    tap quickCallButton
    use maria
    await callAcceptButton
    use ivan
    await callCancelButton
    press callCancelButton
    gone callScreen
    use maria
    gone callScreen
done
use maria
xsession_settle "$win"
for _ in $(seq 1 100); do badged && break; sleep 0.1; done
badged || { xsession_shot "$win" "$work/failed.png"; echo "no badge on Maria's calls tab"; exit 1; }
tap tab2
await callLogRow
# The missed calls are the newest; the answered and the declined call share the row below.
wait_row 0 "(2)" пропущенный
wait_row 1 "(2)" входящий
xsession_settle "$win"
[ -z "${CALLSTAB_E2E_SHOTS:-}" ] || xsession_shot "$win" "$CALLSTAB_E2E_SHOTS/calllog.png"
badged && { echo "the badge stayed with the log on screen"; exit 1; }

# The log outlives a restart; at 900x600 it still fits.
xsession_audit_clean
xsession_app_quit "$work/maria.log"
rm -rf "$work/maria/audit"
start_app maria
XSESSION_PIDS="$app_ivan $app_maria"
xdotool windowsize "$win" 900 600
xsession_settle "$win"
tap tab2
wait_row 0 "(2)" пропущенный

# The missed row calls Ivan back, by a click and by keyboard (Down selects it, Return calls); he declines
# each call with Esc.
ivan_declines() {
    await callCancelButton
    use ivan
    await callAcceptButton
    xsession_settle "$win"
    key Escape
    gone callScreen
    use maria
    gone callScreen
}
xsession_tap callLogRow
ivan_declines
xsession_settle "$win"
key Down
key Return
ivan_declines

# The trash asks, then clears the log.
tap barButton7
await actionSheet
tap popupButton0
gone callLogRow
await callLogPlaceholder
xsession_settle "$win"

# Maria removes her account during a call: the call ends first, so Ivan is told (declined, not lost),
# and her app goes on without the account. (The bar and the light blink: no waiting for stillness.)
use ivan
told=$(wc -l <"$work/ivan/calls/states.txt")
tap quickCallButton
use maria
await callAcceptButton
xsession_settle "$win"
key Return
await callStopButton
use ivan
await callStopButton
use maria
press callBackButton
gone callScreen
press tab3
press profile_cell
await ownProfile
# The button at the end of her account's screen, scrolled wholly into sight.
read -r x y <<<"$(xsession_where ownProfile)"
read -r _ top _ height <<<"$(xsession_frame ownProfile)"
in_sight() {
    local b
    read -r _ b _ _ <<<"$(xsession_frame deleteProfileButton)"
    [ -n "$b" ] && [ $((b + 50)) -le $((top + height)) ]
}
for _ in $(seq 1 30); do
    in_sight && break
    xdotool mousemove --window "$win" "$x" "$y" click 5
    sleep 0.3
done
press deleteProfileButton
await actionSheet
press popupButton0
use ivan
await callCloseButton
gone callScreen
tail -n +$((told + 1)) "$work/ivan/calls/states.txt" | grep -q "^STATE 6 7 " ||
    { cat "$work/ivan/calls/states.txt"; echo "Ivan was not told that Maria's account went"; exit 1; }
use maria
gone returnToCallBar
kill -0 "$app_maria" || { tail -n 40 "$work/maria.log"; echo "Maria's app ended with her account"; exit 1; }

for who in ivan maria; do
    use "$who"
    quiet "$who" || { cat "$work/$who/calls/sounds.txt"; echo "a tone of $who's app went on after the calls"; exit 1; }
    xsession_audit_clean
    xsession_app_quit "$work/$who.log"
done
echo "calls tab e2e: ok"

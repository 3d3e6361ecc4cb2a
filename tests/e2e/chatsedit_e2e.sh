#!/usr/bin/env bash
# The chats' edit mode as a new user meets it: signed in on the loopback network with one chat, the
# trash button enters edit mode and the check mark, Esc and another tab each leave it, again and again;
# each time the list's bar is back as it was, and the app stays up and ends cleanly. The app looks at its
# own labels meanwhile (TIVRA_UI_AUDIT): a text cut by its place, such as the edit mode's "Закрыть все
# чаты", or an English word fails the test.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"

same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = "0" ]; }
# The left of the bar (the trash button, or the check mark in edit mode) into $1.
bar() {
    xsession_shot "$win" "$work/full.png"
    convert "$work/full.png" -crop 60x44+0+0 "$1"
}
alive() { kill -0 "$app" 2>/dev/null || { tail -n 40 "$work/app.log"; echo "the app ended $1"; exit 1; }; }
# Waits until the bar differs from $1 (edit mode) or equals it (out of it), as $2 says.
wait_bar() {
    for _ in $(seq 1 100); do
        alive "$3"
        bar "$work/now.png"
        if [ "$2" = differs ] && ! same "$1" "$work/now.png"; then return 0; fi
        if [ "$2" = equals ] && same "$1" "$work/now.png"; then return 0; fi
        sleep 0.1
    done
    echo "the bar never $2 the list's $3"
    return 1
}

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
xsession_click "$win" 180 120 # the echo contact: its chat
xsession_settle "$win"
# A key starts the message; its text is pasted (typed letters outside the keyboard's layout can be lost).
xdotool key --window "$win" space
xsession_settle "$win"
printf '%s' "Привет" | xclip -selection clipboard >/dev/null 2>&1
xdotool key --window "$win" ctrl+a ctrl+v
xsession_click "$win" 300 615 # Send
xsession_settle "$win"
# Back from the chat to the contacts, then the chats tab, whose list now holds the chat.
xsession_click "$win" 22 22
xsession_settle "$win"
xsession_click "$win" 135 615
xsession_settle "$win"
bar "$work/list-bar.png"
for round in 1 2; do
    for how in check Esc tab; do
        xsession_click "$win" 22 22 # the trash button
        wait_bar "$work/list-bar.png" differs "entering edit mode (round $round)"
        # The audit looks at the edit mode's screen.
        xsession_settle "$win"
        scans=$(xsession_scans)
        xsession_wait_for 20 "the audit to look at edit mode" xsession_scanned_since "$scans" 6
        case $how in
        check) xsession_click "$win" 22 22 ;;
        Esc) xdotool key --window "$win" Escape ;;
        tab)
            xsession_click "$win" 45 615
            xsession_settle "$win"
            xsession_click "$win" 135 615
            ;;
        esac
        wait_bar "$work/list-bar.png" equals "leaving edit mode by $how (round $round)"
        xsession_settle "$win"
    done
done
alive "at the end"
xsession_app_quit "$work/app.log"
xsession_audit_clean
echo "chats edit e2e: ok"

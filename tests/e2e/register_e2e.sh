#!/usr/bin/env bash
# Registering a KVIM mailbox as a new user does it, at 360x640 on the loopback network: the welcome
# screen's register button opens the form; a 3-letter login marks its row before anything is sent; a
# login that is taken marks its row with the server's refusal; a wrong picture code brings a new
# picture; a valid form, with a "+" in the password, registers the mailbox with one "@", signs in to
# it, and the app signs in to it again after a restart with the password it kept. The app looks at its
# own labels meanwhile (TIVRA_UI_AUDIT).
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
# The network's journal says what the server did, and which digits its pictures show.
export QT_LOGGING_RULES="testnet.kvim.journal.info=true"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"

# Every wait ends when the app does.
XSESSION_ALIVE=xsession_app_alive
journal_count() { grep -cF -- "$1" "$work/testnet.log" || true; }
# The digits of the picture shown last.
captcha() { grep -F "captcha img" "$work/testnet.log" | tail -n 1 | awk '{ print $NF }'; }
# Replaces the text of the field named $1 by $2.
fill() {
    xsession_tap "$1"
    xdotool key --window "$win" ctrl+a BackSpace
    xdotool type --window "$win" --delay 30 "$2"
}
# Scrolls the form until the widget named $1 shows.
reveal() {
    local x y
    read -r x y <<<"$(xsession_where kvimRegisterTable)"
    for _ in $(seq 1 40); do
        [ -n "$(xsession_where "$1")" ] && return 0
        xdotool mousemove --window "$win" "$x" "$y" click 5
        sleep 0.2
    done
    xsession_await "$1"
}
# Scrolls the form back to its top.
to_top() {
    local x y
    read -r x y <<<"$(xsession_where kvimRegisterTable)"
    for _ in $(seq 1 40); do
        [ -n "$(xsession_where _register_login)" ] && return 0
        xdotool mousemove --window "$win" "$x" "$y" click 4
        sleep 0.2
    done
    xsession_await _register_login
}
# Types the picture's code and sends the form.
send_with_code() {
    reveal captchaField
    fill captchaField "$1"
    reveal registerContinue
    # Down to the form's end, so that the whole button shows.
    local x y
    read -r x y <<<"$(xsession_where kvimRegisterTable)"
    xdotool mousemove --window "$win" "$x" "$y" click 5 click 5 click 5
    xsession_tap registerContinue
}

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xdotool windowfocus "$win"
xsession_await walkCloseButton
xdotool key --window "$win" Escape # the tour
xsession_gone walkCloseButton
xsession_tap registerButton
xsession_await _register_login

# Three letters: the login row says what a login takes; nothing goes to the server.
fill _register_login abc
fill _register_password "pa+ss1"
fill _register_password_again "pa+ss1"
fill _register_name "Petr"
fill _register_last_name "Sidorov"
reveal _register_answer
fill _register_answer "Barsik"
xsession_wait_for 60 "a picture code in the journal" eval '[ -n "$(captcha)" ]'
send_with_code "$(captcha)"
xsession_await fieldMessage
[ "$(journal_count "registration")" = 0 ] && [ "$(journal_count "registered")" = 0 ] || { echo "register: a 3-letter login reached the server"; exit 1; }

# A taken login: the server refuses it and the login row says so.
to_top
fill _register_login ivan
send_with_code "$(captcha)"
xsession_wait_for 60 "the refusal of a taken login" grep -qF "refused registration 101" "$work/testnet.log"
xsession_await fieldMessage

# A wrong code: the server sends a new picture, and the alert says the code was wrong.
to_top
fill _register_login newbie
pictures=$(journal_count "captcha img")
send_with_code 0
xsession_wait_for 60 "a new picture after a wrong code" eval '[ "$(journal_count "captcha img")" -gt "$pictures" ]'
grep -qF "refused registration 4004" "$work/testnet.log" || { echo "register: no refusal of the code"; exit 1; }
xsession_await alertView
xdotool key --window "$win" Return
xsession_gone alertView

# The right code: the mailbox is registered with one "@" and the app signs in to it.
send_with_code "$(captcha)"
xsession_wait_for 60 "the registration on the server" grep -qF "registered newbie@example.test" "$work/testnet.log"
grep -qF "@@" "$work/testnet.log" && { echo "register: an address with two @"; exit 1; }
xsession_wait_for 60 "the sign-in to the new mailbox" grep -qF "kvim account newbie@example.test online" "$work/app.log"
xsession_audit_clean
xsession_app_quit "$work/app.log"

# Again: the kept password signs in.
: >"$work/app.log"
xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_wait_for 60 "the sign-in after a restart" grep -qF "kvim account newbie@example.test online" "$work/app.log"
xsession_app_quit "$work/app.log"
echo "register e2e: ok"

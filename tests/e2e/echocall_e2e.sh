#!/usr/bin/env bash
# A call to the demo's echo contacts, as a new user of the loopback network makes it: the echo contact
# answers, and the caller hears its own voice come back. Once over KVIM (the echo bot), once over UVO
# (the echo contact), each in a fresh app signed in from the welcome screen. The app's call engine
# plays a tone file as its microphone and records its speaker into a file; the call is made with the
# chat's call button on KVIM and through the app's test control (TIVRA_CALL_CONTROL) on UVO. The
# caller passes 1, 2, 3 and 6, hears its tone for more than a second, hangs up (through the test
# control) and is idle again; the call screen of an answered call is looked at (E2E_SHOTS=folder keeps
# its screenshot).
set -euo pipefail
build=$1
here=$(dirname "$0")
shots=${E2E_SHOTS:-}
source "$here/../../scripts/xsession.sh"
xsession_begin "$build" testnet
tone() { python3 "$here/calls/tone.py" "$@"; }

# The command is put in place whole, so that the app never takes a file still being written.
tell() {
    echo "$1" >"$work/control/command.new"
    mv "$work/control/command.new" "$work/control/command"
}
states() { awk '{ printf "%s%s", sep, $3; sep = " " }' "$work/control/states.txt" 2>/dev/null || true; }
in_state() { [ "$(states | awk '{ print $NF }')" = "$1" ]; }

# A fresh app (its own data folder named $1) with a 440 Hz microphone, signed in with the welcome
# screen's button $2, login $3 and password $4.
start_signed_in() {
    rm -rf "$work/data" "$work/control" "$work/audit"
    mkdir -p "$work/data/Documents" "$work/control" "$work/audit"
    tone write "$work/mic.wav" 440 240
    printf '{"audioFileMic": "%s", "audioFileSpk": "%s"}\n' "$work/mic.wav" "$work/speaker.wav" \
        >"$work/data/Documents/voip.korvel.txt"
    export TIVRA_CALL_CONTROL=$work/control TIVRA_UI_AUDIT=$work/audit
    xsession_app_start "$build" "$work/$1.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
    xsession_sign_in_form "$2" "$3" "$4"
    xsession_wait_for 60 "$3 online" grep -q -- "account $3 online" "$work/$1.log"
}

lasted_since() { [ $(($(xsession_now_us) - $1)) -ge "$2" ]; }
# The call that has begun reaches the echo contact, is answered, and the caller hears itself, still after
# a second and a half in the call.
answered_and_heard() {
    xsession_wait_for 60 "the echo contact answers" in_state 6
    local began
    began=$(xsession_now_us)
    [ "$(states)" = "1 2 3 6" ] || { echo "states: $(states)"; return 1; }
    xsession_wait_for 60 "the caller hears its own tone" tone heard "$work/speaker.wav" 440 1000
    xsession_wait_for 10 "a second and a half in the call" lasted_since "$began" 1500000
    tone heard "$work/speaker.wav" 440 1000
}
# The caller hangs up: idle again, after more than a second in the call.
hang_up() {
    tell stop
    xsession_wait_for 30 "idle after the call" in_state 0
    [ "$(states)" = "1 2 3 6 8 0" ] || { echo "states: $(states)"; return 1; }
    awk '$3 == 8 && $4 < 1 { exit 1 }' "$work/control/states.txt"
}

# KVIM: Ivan opens the echo bot's chat and calls it with the chat's call button.
start_signed_in kvim loginKvimButton ivan@example.test ivan-demo
xsession_await Эхо-бот
xsession_tap Эхо-бот
xsession_await chatInputPanel
xsession_settle "$win"
if [ -n "$(xsession_where quickCallButton)" ]; then xsession_tap quickCallButton; else xsession_tap callButton; fi
answered_and_heard
xsession_await callStopButton
[ -z "$shots" ] || xsession_shot "$win" "$shots/echo-call-kvim.png"
hang_up
xsession_app_quit "$work/kvim.log"
echo "KVIM echo call: ok"

# UVO: Alice calls the echo contact once her list shows it.
start_signed_in uvo loginUVOButton alice alice-pass
xsession_await Эхо
tell "call echo"
answered_and_heard
hang_up
xsession_app_quit "$work/uvo.log"
echo "UVO echo call: ok"

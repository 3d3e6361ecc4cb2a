#!/usr/bin/env bash
# Feedback as a person sends it: signed in on the loopback network, from the profile tab to the form, a
# message typed and sent to a loopback support server. Its first answer, 500, leaves the form open with
# the text; the second, 200, closes it. The server gets the seven fields and no picture. SIGINT ends the
# app as cleanly as SIGTERM.
set -euo pipefail
build=$1
here="$(dirname "$0")"
source "$here/../../scripts/xsession.sh"
xsession_begin "$build" testnet
echo 500 >"$work/status"
mkdir "$work/bodies"
python3 "$here/feedback_server.py" "$work/status" "$work/bodies" >"$work/port" &
XSESSION_PIDS+=" $!"
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
cp "$TESTNET_CONFIG" "$work/app.ini"
printf '\n[app]\nfeedback=http://127.0.0.1:%s\n' "$(head -n 1 "$work/port")" >>"$work/app.ini"

# The sign-in finds the form's fields by the widgets' names.
export TIVRA_UI_AUDIT="$work/audit"
xsession_app_start "$build" "$work/app.log" --config "$work/app.ini" --data-dir "$work/data"
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
xsession_settle "$win"
xsession_click "$win" 315 615 # the profile tab
xsession_settle "$win"
xsession_click "$win" 180 568 # its feedback row
xsession_settle "$win"
xsession_shot "$win" "$work/form.png"
xsession_click "$win" 180 300 # the message
xdotool type --window "$win" --delay 10 "Hello from the test"
xsession_settle "$win"
xsession_click "$win" 318 22 # Send
for _ in $(seq 1 100); do [ -e "$work/bodies/body1" ] && break; sleep 0.1; done
[ -e "$work/bodies/body1" ] || { echo "the server got nothing"; exit 1; }
xsession_settle "$win"
xsession_shot "$win" "$work/after500.png"
# Still the form: the address field under the bar as before sending.
convert "$work/form.png" -crop 360x66+0+44 "$work/a.png"
convert "$work/after500.png" -crop 360x66+0+44 "$work/b.png"
[ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)" = "0" ] || { echo "a 500 closed the form"; exit 1; }
[ "$(grep -c 'Content-Disposition: form-data; name=' "$work/bodies/body1")" = 7 ] || { echo "not seven fields"; exit 1; }
grep -q 'Hello from the test' "$work/bodies/body1"
! grep -q 'screenshot.jpg' "$work/bodies/body1"

echo 200 >"$work/status"
xsession_click "$win" 318 22 # Send again
for _ in $(seq 1 100); do [ -e "$work/bodies/body2" ] && break; sleep 0.1; done
[ -e "$work/bodies/body2" ] || { echo "the second send did not reach the server"; exit 1; }
xsession_settle "$win"
xsession_shot "$win" "$work/after200.png"
convert "$work/after200.png" -crop 360x66+0+44 "$work/c.png"
[ "$(compare -metric AE "$work/a.png" "$work/c.png" null: 2>&1 || true)" != "0" ] || { echo "a 200 left the form open"; exit 1; }
xsession_app_quit "$work/app.log" INT # as Ctrl+C in a terminal
echo "feedback e2e: ok"

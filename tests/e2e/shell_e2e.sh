#!/usr/bin/env bash
# The window as a person meets it: the app starts on an empty data folder in a real X server, shows its
# four tabs, changes tab on a click, holds its data folder against a second instance, and ends cleanly on
# SIGTERM with its folders private.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
work=$(mktemp -d)
trap '[ -n "${app:-}" ] && kill "$app" 2>/dev/null; xsession_stop; rm -rf "$work"' EXIT
xsession_start

"$build/tivra" --data-dir "$work/data" >"$work/app.log" 2>&1 &
app=$!
win=$(timeout 20 bash -c 'source "$0"; xsession_window' "$(dirname "$0")/../../scripts/xsession.sh")
[ -n "$win" ] || { cat "$work/app.log"; echo "no window"; exit 1; }

# The tab bar is the bottom 49 points of the 360x640 window; four tabs of 90 points.
xsession_shot "$win" "$work/contacts.png"
xsession_click "$win" 135 615
for _ in $(seq 1 50); do
    xsession_shot "$win" "$work/chats.png"
    [ "$(compare -metric AE "$work/contacts.png" "$work/chats.png" null: 2>&1 || true)" != "0" ] && break
    sleep 0.1
done
diff=$(compare -metric AE "$work/contacts.png" "$work/chats.png" null: 2>&1 || true)
[ "$diff" != "0" ] || { echo "a click on the chats tab changed nothing"; exit 1; }

# A second instance on the same data folder refuses to start.
if "$build/tivra" --data-dir "$work/data" >"$work/second.log" 2>&1; then
    echo "a second instance started on the same data folder"; exit 1
fi
grep -q "in use" "$work/second.log"

kill -TERM "$app"
status=0
wait "$app" || status=$?
app=
[ "$status" -eq 0 ] || { cat "$work/app.log"; echo "exit status $status after SIGTERM"; exit 1; }
[ "$(stat -c %a "$work/data/Documents")" = 700 ]
[ "$(stat -c %a "$work/data/Documents/preferences.dat")" = 600 ]
echo "shell e2e: ok"

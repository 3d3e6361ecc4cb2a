#!/usr/bin/env bash
# A message to a window that is not in front: signed in on the loopback network, a message to the echo
# contact, then another window takes the focus; the echo's answer becomes a desktop notification
# "name: text" on the session bus, and clicking it brings the window up on the chats tab with the chat.
set -euo pipefail
build=$1
here="$(dirname "$0")"
if [ -z "${TIVRA_NOTIFY_BUS:-}" ]; then
    # A private session bus of our own, with our notification server on it.
    exec env TIVRA_NOTIFY_BUS=1 dbus-run-session -- "$0" "$@"
fi
source "$here/../../scripts/xsession.sh"
xsession_begin "$build" testnet
: >"$work/notifications"
"$build/fakenotify" "$work/notifications" &
server=$!
XSESSION_PIDS+=" $server"
for _ in $(seq 1 100); do
    busctl --user list 2>/dev/null | grep -q org.freedesktop.Notifications && break
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null | grep -q true && break
    sleep 0.05
done

# The sign-in finds the form's fields by the widgets' names.
export TIVRA_UI_AUDIT="$work/audit"
xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
xsession_settle "$win"
# Another window, which will take the focus.
"$build/blank_window" &
XSESSION_PIDS+=" $!"
blank=$(xdotool search --sync --onlyvisible --name '^Blank' | head -n 1)
xdotool windowmove "$blank" 400 0
xdotool windowfocus --sync "$win"
# The chat list's bar, to tell it from a chat's later.
xsession_click "$win" 135 615
xsession_settle "$win"
xsession_shot "$win" "$work/chats.png"
convert "$work/chats.png" -crop 360x44+0+0 "$work/chats-bar.png"
xsession_click "$win" 45 615
xsession_settle "$win"
xsession_click "$win" 180 120 # the echo contact
xsession_settle "$win"
xdotool type --window "$win" --delay 10 "ping"
xsession_click "$win" 300 615 # Send
xdotool windowfocus --sync "$blank"
for _ in $(seq 1 100); do
    grep -q 'ping' "$work/notifications" && break
    sleep 0.05
done
# Its title is the app's name as the interface writes it; the name and the text come isolated (U+2068 ...
# U+2069), so that neither reorders the other.
perl -CSD -pe 's/[\x{2068}\x{2069}]//g' "$work/notifications" | grep -qx 'Тивра|Эхо-бот: Эхо: ping' ||
    { cat "$work/notifications"; echo "no notification"; exit 1; }
kill -USR1 "$server" # the user clicks the notification
# The chats tab comes to the front with the chat open on it: its tab button has the light box of the
# selected tab, and its bar is a chat's, not the list's.
selected=
for _ in $(seq 1 100); do
    rg=$(xsession_pixel "$win" 100 600)
    if [ "${rg%,*}" -gt 50 ]; then selected=1; break; fi
    sleep 0.05
done
[ -n "$selected" ] || { echo "clicking the notification did not select the chats tab (colour $rg)"; exit 1; }
opened=
for _ in $(seq 1 100); do
    xsession_shot "$win" "$work/opened.png"
    convert "$work/opened.png" -crop 360x44+0+0 "$work/opened-bar.png"
    if [ "$(compare -metric AE "$work/chats-bar.png" "$work/opened-bar.png" null: 2>&1 || true)" != "0" ]; then
        opened=1
        break
    fi
    sleep 0.05
done
[ -n "$opened" ] || { echo "the chats tab shows its list, not the chat"; exit 1; }
xsession_app_quit "$work/app.log"
echo "notify e2e: ok"

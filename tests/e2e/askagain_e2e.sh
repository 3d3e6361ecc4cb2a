#!/usr/bin/env bash
# Asking a contact for authorization again, at 360x640: a stranger asks Ivan through the loopback
# network's control and Ivan adds the stranger from people search. The stranger is listed now, no
# stranger any more: the chat's menu offers "Запросить авторизацию ещё раз" and no "add" item. Picked,
# the request reaches the server, and the chat shows its request row, stored as an outgoing request, and
# stays in the chat list.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT=$work/audit
mkdir -p "$TIVRA_UI_AUDIT"
XSESSION_ALIVE=xsession_app_alive
store=$work/data/Documents/Tivra.sqlite
who=stranger@example.test

listed_on_server() { xsession_ask "contacts?login=ivan@example.test" | grep -qF " $who"; }
shown() { [ -n "$(xsession_where "$1")" ]; }
# An alert dims the screen behind it.
dimmed() { local c; c=$(xsession_pixel "$win" 180 470); [ "${c%,*}" -lt 160 ]; }
requests() { sqlite3 -readonly "$store" "SELECT count(*) FROM message WHERE type = 707 AND outgoing = 1" 2>/dev/null || echo 0; }
more_requests() { [ "$(requests)" -gt "$1" ]; }
# The message packets (0x1008) Ivan has sent.
sent_messages() { xsession_ask "received?login=ivan@example.test&type=4104"; }
more_sent() { [ "$(sent_messages)" -gt "$1" ]; }

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim_form ivan@example.test ivan-demo
xsession_wait_for 60 "Ivan's session" grep -q "kvim account ivan@example.test online" "$work/app.log"
xsession_ask "authrequest?from=$who&to=ivan@example.test&text=hello" >/dev/null

# Added from the requests of people search (the first tap widens the button, the second adds).
xsession_settle "$win"
xsession_click "$win" 330 22 # "+": people search
xsession_await authRequestsRow
xsession_tap authRequestsRow
xsession_await "$who"
read -r _ y <<<"$(xsession_where "$who")"
xsession_settle "$win"
xsession_click "$win" 308 "$y"
xsession_settle "$win"
xsession_click "$win" 275 "$y"
xsession_wait_for 60 "the server listing the stranger" listed_on_server
xsession_wait_for 60 "the alert that the stranger is added" dimmed
xdotool key --window "$win" Return
xsession_wait_for 60 "the success alert to close" eval '! dimmed'

# The stranger's chat.
xsession_wait_for 60 "the stranger's request to leave the list" eval '! shown '"$who"
# Back to people search: a key that reaches the window while its alert still fades is lost, as a
# person's would be, and pressed again.
back_to() {
    local try
    for try in 1 2 3; do
        xsession_settle "$win"
        xdotool key --window "$win" alt+Left
        xsession_wait_for 10 "$1 after going back" xsession_shown "$1" && return 0
    done
    return 1
}
back_to searchFriendsBar
xsession_settle "$win"
xdotool key --window "$win" alt+Left
xsession_tap Чаты
xsession_tap KVContact.cell.identifier
xsession_await chatInputPanel
# The request that Add sent already shows as the chat's outgoing request row.
xsession_wait_for 60 "the request row of the add" more_requests 0
rows=$(requests)
xsession_tap Действия
# The menu of a listed contact that has not authorized Ivan yet: its card, then the request again (an
# added contact is offered no "add" item).
xsession_await popupButton1
xsession_settle "$win"
xsession_shot "$win" "$work/menu.png"
before=$(sent_messages)
xsession_tap popupButton1 # "Запросить авторизацию ещё раз"
xsession_wait_for 60 "the request at the server" more_sent "$before"
xsession_wait_for 60 "one more request row stored" more_requests "$rows"
xsession_settle "$win"
xsession_shot "$win" "$work/request.png"
xdotool key --window "$win" alt+Left
xsession_gone chatInputPanel
xsession_await KVContact.cell.identifier
xsession_app_quit "$work/app.log"
echo "ask again e2e: ok"

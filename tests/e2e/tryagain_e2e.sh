#!/usr/bin/env bash
# Try Again on a text that failed while the server said nothing, at 360x640, over KVIM ($2 = kvim) or UVO
# ($2 = uvo): signed in, the chat with a contact open, the server falls silent; a text sent then reaches
# no answer and its row shows the error mark; the server answers again, the mark's sheet's "Повторить"
# sends the text once more: the server counts it one time more, and the row is stored delivered.
set -euo pipefail
build=$1
net=${2:-kvim}
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT=$work/audit
mkdir -p "$TIVRA_UI_AUDIT"
XSESSION_ALIVE=xsession_app_alive
log=$work/app.log
store=$work/data/Documents/Tivra.sqlite
# Latin only: xdotool types Cyrillic through a remapped key, which a busy window can miss.
text="retry $net"
if [ "$net" = kvim ]; then
    login=ivan@example.test
    peer=Эхо-бот
else
    login=alice
    peer=Bob
fi

# How often the server has taken the text from the account.
reached() {
    if [ "$net" = kvim ]; then
        xsession_ask "sent?login=$login" | awk -v t="$text" '{ rest = $0; for (i = 1; i <= 4; i++) sub(/^[^ ]* /, "", rest) } rest == t { print $1 }'
    else
        xsession_ask "uvo/sent?login=$login" | awk -v t="$text" '{ rest = $0; sub(/^[^ ]* /, "", rest) } rest == t { print $1 }'
    fi
}
reached_is() { [ "$(reached)" = "$1" ]; }
# The state of the outgoing row of the text.
row_state() { sqlite3 -readonly "$store" "SELECT state FROM message WHERE outgoing = 1 AND text = '$text'" 2>/dev/null; }
row_is() { [ "$(row_state)" = "$1" ]; }
failed_with_mark() { local s; s=$(row_state); { [ "$s" = 4 ] || [ "$s" = 5 ]; } && xsession_shown errorButton; }
# Whether the last connection line the app logged for the account says online.
online() { [ "$(grep -E -- "account $login (online|offline)\$" "$log" | tail -n 1 | awk '{ print $NF }')" = online ]; }

xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
if [ "$net" = kvim ]; then
    xsession_sign_in_kvim_form "$login" ivan-demo
else
    xsession_sign_in_form loginUVOButton "$login" alice-pass
fi
xsession_wait_for 60 "$login online" online
xsession_tap "$peer"
xsession_await chatInputPanel

xsession_ask "fault?service=$net&fault=silence" >/dev/null
xdotool type --window "$win" --delay 10 "$text"
xsession_tap sendButton
if [ "$net" = kvim ]; then
    # The KVIM server takes the text and leaves it unacknowledged.
    xsession_wait_for 30 "the text at the silent server" reached_is 1
fi
xsession_wait_for 120 "the text's row failed with its error mark" failed_with_mark
xsession_settle "$win"
xsession_shot "$win" "$work/failed.png"
before=$(reached)

xsession_ask "fault?service=$net&fault=none" >/dev/null
xsession_wait_for 90 "$login online again" online
xsession_tap errorButton
xsession_await retrySheet
xsession_tap popupButton0 # "Повторить"
xsession_gone retrySheet
xsession_wait_for 60 "the text at the server once more" reached_is $((${before:-0} + 1))
xsession_wait_for 60 "the row delivered" row_is 8
xsession_gone errorButton
xsession_settle "$win"
xsession_shot "$win" "$work/delivered.png"
[ "$(reached)" = $((${before:-0} + 1)) ] || { echo "the text reached the server $(reached) times"; exit 1; }
xsession_app_quit "$log"
echo "try again e2e ($net): ok (the server took the text $(reached) times)"

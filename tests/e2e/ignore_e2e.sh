#!/usr/bin/env bash
# Ignoring a stranger from the chat his text opened, at 360x640 and as a user does it: a member of the
# other network, in no list of Ivan's, writes to him; Ivan opens the chat from the chat list and picks
# Действия, Игнорировать and the confirmation's Игнорировать. The server's list holds the stranger with
# the ignore mark, the chat closes, and no alert claims that something failed.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"
XSESSION_ALIVE=xsession_app_alive
xsession_testnet_control
gallery="$build/gallery/ignore"
mkdir -p "$gallery"
stranger=123456@uin.uvo
# The stranger's entry in Ivan's list on the server: its flags in hex.
flags() { xsession_ask "contacts?login=ivan@example.test" | awk -v a="$stranger" '$2 == a { print $1 }'; }
denied() { local f; f=$(flags); [ -n "$f" ] && (( 0x$f & 0x10 )); }
online() { [ "$(xsession_ask "online?login=ivan@example.test")" = 1 ]; }

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim_form ivan@example.test ivan-demo
xsession_wait_for 60 "Ivan online" online
xsession_ask "send?from=$stranger&to=ivan@example.test&text=Привет,%20это%20Пётр" >/dev/null
xsession_tap Чаты
xsession_tap KVContact.cell.identifier
xsession_await chatInputPanel
xsession_tap Действия
xsession_await Игнорировать
xsession_tap Игнорировать
xsession_gone sheetTitle
xsession_await alertTitle
xsession_settle "$win"
xsession_shot "$win" "$gallery/confirm.png"
xsession_tap Игнорировать
xsession_gone alertTitle
xsession_wait_for 30 "the stranger ignored on the server" denied
xsession_gone chatInputPanel
# The answer to the add has come back once the server holds it; whatever it makes the app show is up
# once the window is still.
xsession_settle "$win"
xsession_shot "$win" "$gallery/after-ignore.png"
if xsession_shown alertTitle; then
    echo "ignore: an alert after the ignore"
    exit 1
fi
xsession_audit_clean
xsession_app_quit "$work/app.log"
echo "ignore e2e: ok"

#!/usr/bin/env bash
# Blocking a contact from the chat's menu, as a user does it at 360x640: Ivan ignores Sergey, whose
# chat then closes and who leaves the list; after a restart Sergey writes anyway (the loopback server
# delivers it); the chat made for his text shows him as blocked (the menu offers to unblock him, not
# to ignore him again); unblocking reaches the server's list and lists him again. The app looks at its
# own labels meanwhile (TIVRA_UI_AUDIT).
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"
control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
# Sergey's entry in Ivan's list on the server: its flags in hex.
sergey_flags() { curl -sf "$control/contacts?login=ivan@example.test" | awk '$2 == "sergey@example.test" { print $1 }'; }
denied() { local f; f=$(sergey_flags); [ -n "$f" ] && (( 0x$f & 0x10 )); }
shots=${BLOCK_E2E_SHOTS:-}
shot() { [ -z "$shots" ] || xsession_shot "$win" "$shots/$1.png"; }

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim_form ivan@example.test ivan-demo

# Rows are named by the contact's name, and names with a space are not listed: his is the fourth of the
# five rows (the echo bot is online and comes first, the others follow by name, and the phone-only
# contact Бабушка closes the list).
rows() { grep -c '^KVContact.cell.identifier ' "$TIVRA_UI_AUDIT/widgets.txt" || true; }
for _ in $(seq 1 600); do [ "$(rows)" = 5 ] && break; sleep 0.1; done
[ "$(rows)" = 5 ]
xsession_settle "$win"
read -r x y <<<"$(awk '$1 == "KVContact.cell.identifier" { print $3, $2 + int($4 / 2), $3 + int($5 / 2) }' "$TIVRA_UI_AUDIT/widgets.txt" | sort -n | sed -n 4p | cut -d' ' -f2-)"
xsession_click "$win" "$x" "$y"
xsession_await chatInputPanel
xsession_tap Действия
xsession_await Игнорировать
shot 01-menu
xsession_tap Игнорировать
# The menu's entry and the confirmation's button read the same: the menu goes first.
xsession_gone sheetTitle
xsession_await alertTitle
shot 02-confirm
xsession_tap Игнорировать
# The chat closes, he leaves the list and the server lists him as denied.
xsession_gone chatInputPanel
for _ in $(seq 1 600); do [ "$(rows)" = 4 ] && break; sleep 0.1; done
[ "$(rows)" = 4 ]
for _ in $(seq 1 600); do denied && break; sleep 0.1; done
denied

# The app starts again and signs in: the server's list holds him as denied, and nothing else in the
# app knows him any more.
xsession_app_quit "$work/app.log"
xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xdotool windowfocus "$win"
xsession_await Эхо-бот
shot 03-after-restart
for _ in $(seq 1 600); do [ "$(curl -sf "$control/online?login=ivan@example.test")" = 1 ] && break; sleep 0.1; done

# He writes anyway: a chat with him comes back, and it shows him as blocked.
curl -sf "$control/send?from=sergey@example.test&to=ivan@example.test&prefix=Ответь&count=1" >/dev/null
xsession_tap Чаты
# His is the only chat.
xsession_tap KVContact.cell.identifier
xsession_await chatInputPanel
xsession_settle "$win"
shot 04-chat
xsession_tap Действия
xsession_await Разблокировать
xsession_settle "$win"
shot 05-menu-blocked
[ -z "$(xsession_where Игнорировать)" ]
xsession_tap Разблокировать
for _ in $(seq 1 600); do denied || break; sleep 0.1; done
! denied
[ -n "$(sergey_flags)" ]
# He is listed again.
xsession_tap Назад
xsession_gone chatInputPanel
xsession_tap Контакты
for _ in $(seq 1 600); do [ "$(rows)" = 5 ] && break; sleep 0.1; done
[ "$(rows)" = 5 ]
xsession_settle "$win"
shot 06-listed-again

xsession_audit_clean
xsession_app_quit "$work/app.log"
echo "block e2e: ok"

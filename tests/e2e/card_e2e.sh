#!/usr/bin/env bash
# A contact's card opened from the chat's menu, as a user does it at 360x640: Sergey signs in, opens
# his chat with Olga, chooses "Анкета" in the chat's menu; the card's cover names her city once her
# questionnaire has come; Write on that card goes back to the same chat. The app looks at its own
# labels meanwhile (TIVRA_UI_AUDIT): a text cut by its place or an English word fails the test.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim_form sergey@example.test sergey-demo

xsession_tap Ольга
xsession_await chatInputPanel
xsession_tap Действия
xsession_tap Анкета
xsession_await coverPhotoTitle
# Her questionnaire comes from the server; the cover then names her city.
xsession_await coverCity
xsession_settle "$win"

# Write on a card opened from the chat: the same chat again, not a second one.
xsession_tap cardWrite
xsession_gone coverPhotoTitle
xsession_await chatInputPanel
xsession_settle "$win"
# Back from that chat is the list, so no second chat was pushed.
xdotool key --window "$win" alt+Left
xsession_gone chatInputPanel
xsession_await Ольга

xsession_audit_clean
xsession_app_quit "$work/app.log"
echo "card e2e: ok"

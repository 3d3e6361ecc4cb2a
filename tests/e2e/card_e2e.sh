#!/usr/bin/env bash
# A contact's card opened from the chat's menu, as a user does it at 360x640: Sergey signs in; Ivan posts
# a status, then writes him a plain text. Sergey opens his chat with Ivan and chooses "Анкета" in the
# chat's menu: the card shows his post, his phone from his questionnaire and, on the cover, his city once
# the questionnaire has come. Answering the post from the card reaches the server as the answer to that post,
# not to the newer text. Write on that card goes back to the same chat. The app looks at its own labels
# meanwhile (TIVRA_UI_AUDIT), the card also at 320x480 and 900x600: a text cut by its place or an
# English word fails the test. CARD_E2E_SHOTS=DIR keeps a picture of the card at each size.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"
control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
store=$work/data/Documents/Tivra.sqlite
encode() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
# Every wait ends when the app does; 90 s, as the sanitizer build is slow.
XSESSION_ALIVE=xsession_app_alive
until_true() { xsession_wait_for 90 "$*" "$@"; }
shots=${CARD_E2E_SHOTS:-}
stored() { [ "$(sqlite3 "$store" "SELECT count(*) FROM message WHERE $1" 2>/dev/null || echo 0)" = 1 ]; }
online() { [ "$(curl -sf "$control/online?login=sergey@example.test")" = 1 ]; }

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim_form sergey@example.test sergey-demo
xsession_await Ольга
until_true online

# His post, then a plain text after it: the newest message of the chat is not the post.
post=$(curl -sf "$control/micropost?from=ivan@example.test&text=$(encode "Еду в горы")")
until_true stored "type = 708 AND postId1 = $post"
curl -sf "$control/send?from=ivan@example.test&to=sergey@example.test&text=$(encode "Ты где?")" >/dev/null
until_true stored "text = 'Ты где?'"

# Ivan's row, the list's first (his name has a blank, so the audit's map knows the row by its kind).
xsession_settle "$win"
read -r x y <<<"$(awk '$1 == "KVContact.cell.identifier" && (best == "" || $3 < best) { best = $3; at = ($2 + int($4 / 2)) " " ($3 + int($5 / 2)) } END { print at }' "$TIVRA_UI_AUDIT/widgets.txt")"
xsession_click "$win" "$x" "$y"
xsession_await chatInputPanel
xsession_tap Действия
xsession_tap Анкета
xsession_await coverPhotoTitle
# Her questionnaire comes from the server: the cover then names her city, and her phone has its row.
xsession_await coverCity
xsession_await cardRow_phone
xsession_await cardMicropost
for size in 320x480 900x600 360x640; do
    xdotool windowsize "$win" "${size%x*}" "${size#*x}"
    xsession_settle "$win"
    # A few of the audit's scans look at each size.
    from=$(xsession_scans)
    until_true xsession_scanned_since "$from" 6
    [ -z "$shots" ] || xsession_shot "$win" "$shots/card-$size.png"
done

# The post opens in its panel; answering it brings the editor, whose text goes to the server as the
# answer to that post.
xsession_tap cardMicropost
xsession_await cardMicropostView
xsession_tap modalPanelDone
xsession_gone cardMicropostView
xsession_await cardMicropostAnswer
xsession_settle "$win"
# A Russian reply, as a user's would be (the audit counts every Latin word the screens show), pasted: typed
# letters outside the keyboard's layout can be lost.
printf '%s' "Удачи" | xclip -selection clipboard >/dev/null 2>&1
xdotool key --window "$win" ctrl+v
xsession_tap modalPanelDone
xsession_gone cardMicropostAnswer
# (Read whole before grep -q looks: with pipefail a grep that stops early fails the pipe.)
replied() { local posts; posts=$(curl -sf "$control/posts?login=sergey@example.test") && grep -qx "20 $post 0 Удачи" <<<"$posts"; }
until_true replied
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

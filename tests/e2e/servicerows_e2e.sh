#!/usr/bin/env bash
# Wake-ups, new mail, a conference and a status post as a user sees them at 360x640. Maria's wake-up
# shows its row with the incoming sound, and Ivan's wakes her up as the network's wake-up; a new-mail count
# plays the new-mail sound and shows on the profile tab and its mail row. Sergey's conference invites Ivan
# and Maria; Olga is added, Maria leaves and Sergey takes Ivan out: each shows its service row in the chat
# (the text the chat composes on screen, the network's sentence in the store), and a text Ivan writes
# afterwards is refused with the system's note; leaving the conference from its menu ends its chat, which
# the chat list drops, and takes it off Ivan's list on the server. Then Maria posts a status: it shows as its row in her
# chat, Answer sends a reply that reaches the server as the answer to that post (kind 20 with its id)
# and the post's page opens on the configured social network host. The login reaches the device token's
# listener: the app is given a token and the server gets it after the login; removing the account at the
# end sends its push withdrawal with that token to the push hub, once. The app looks at its own
# labels meanwhile (TIVRA_UI_AUDIT) and traces the sounds it plays (TIVRA_CALL_CONTROL's sounds.txt).
# With "page" as $2 only the post and its page: the web view's engine does not run under the sanitizers,
# so that part runs against the release build alone.
set -euo pipefail
build=$1
mode=${2:-rows}
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"
export TIVRA_CALL_CONTROL="$work/control"
control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
shots=${SERVICEROWS_E2E_SHOTS:-}
shot() { [ -z "$shots" ] || xsession_shot "$win" "$shots/$1.png"; }
store=$work/data/Documents/Tivra.sqlite
encode() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
# Waits up to 90 s (the sanitizer build is slow) for the condition given as arguments, while the app lives.
XSESSION_ALIVE=xsession_app_alive
until_true() { xsession_wait_for 90 "$*" "$@"; }
shown() { [ "$(grep -c "^$1 " "$TIVRA_UI_AUDIT/widgets.txt" || true)" = "$2" ]; }
stored() { [ "$(sqlite3 "$store" "SELECT count(*) FROM message WHERE $1" 2>/dev/null || echo 0)" = "${2:-1}" ]; }
online() { [ "$(curl -sf "$control/online?login=ivan@example.test")" = 1 ]; }
# Opens the chat list's topmost chat, the newest.
tap_newest_chat() {
    local x y
    xsession_settle "$win"
    read -r x y <<<"$(awk '$1 == "KVContact.cell.identifier" && (best == "" || $3 < best) { best = $3; at = ($2 + int($4 / 2)) " " ($3 + int($5 / 2)) } END { print at }' "$TIVRA_UI_AUDIT/widgets.txt")"
    xsession_click "$win" "$x" "$y"
}
# How many times the app started the sound $1.
played() { cat "$work/control/sounds.txt" 2>/dev/null | grep -cx "START $1" || true; }
more_played() { [ "$(played "$1")" -gt "$2" ]; }
# The device token's packet (0x1099) reached the server.
token_sent() { [ "$(curl -sf "$control/received?login=ivan@example.test&type=4249")" -ge 1 ]; }

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data" \
    --push-token 00112233445566778899aabbccddeeff
xsession_sign_in_kvim_form ivan@example.test ivan-demo
xsession_await Эхо-бот
until_true online
until_true token_sent

if [ "$mode" = rows ]; then
# --- Wake-ups, both ways ---
# Maria's wake-up is the first thing to arrive: its row comes with the incoming sound. (Without an audio
# device a sound counts as playing for ever once started, so only the first of a kind can be traced.)
xsession_tap Чаты
[ "$(played message)" = 0 ]
curl -sf "$control/wakeup?from=maria@example.test&to=ivan@example.test" >/dev/null
until_true stored "type = 701 AND outgoing = 0"
until_true more_played message 0
xsession_tap KVContact.cell.identifier
xsession_await chatInputPanel
xsession_tap collapsedLabel
xsession_tap shareButton
xsession_await actionButton2
xsession_tap actionButton2
woke() { local sent; sent=$(curl -sf "$control/wakeups?login=ivan@example.test") && grep -qx maria@example.test <<<"$sent"; }
until_true woke
until_true stored "type = 701 AND outgoing = 1"
xsession_settle "$win"
shot 01-wakeups
xsession_tap Назад
xsession_gone chatInputPanel

# --- New mail: its sound for a new count (that the same count again plays none is the engine test's) ---
[ "$(played letter)" = 0 ]
curl -sf "$control/mail?login=ivan@example.test&unread=3&from=maria@example.test&subject=$(encode Отчёт)" | grep -qx ok
until_true more_played letter 0
# The profile tab shows the three new letters on its badge, and its mail row marks them.
until_true shown "Профиль#3" 1
xsession_settle "$win"
shot 02-mail-tab
xsession_tap Профиль
xsession_await settingsRow
until_true shown mailBadge 1
xsession_settle "$win"
shot 03-profile-mail
xsession_tap Чаты

# --- The conference ---
conf=$(curl -sf "$control/conference?owner=sergey@example.test&name=$(encode Дача)&members=ivan@example.test,maria@example.test")
# The invitation makes the conference's chat, the newest.
until_true stored "type = 702"
until_true shown KVContact.cell.identifier 2
tap_newest_chat
xsession_await chatInputPanel
until_true shown serviceIcon 1
until_true stored "type = 702 AND text = 'Сергей Кузнецов пригласил(а) вас в конференцию.'"
curl -sf "$control/conference/change?conference=$conf&by=sergey@example.test&add=olga@example.test" >/dev/null
until_true shown serviceIcon 2
until_true stored "type = 702 AND text LIKE 'Сергей Кузнецов добавил(а) в конференцию: %'"
curl -sf "$control/conference/leave?conference=$conf&who=maria@example.test" >/dev/null
until_true shown serviceIcon 3
until_true stored "type = 704 AND text = 'Мария Смирнова покинул(а) конференцию.'"
curl -sf "$control/conference/change?conference=$conf&by=sergey@example.test&remove=ivan@example.test" >/dev/null
until_true shown serviceIcon 4
until_true stored "type = 703 AND text = 'Сергей Кузнецов удалил(а) вас из конференции.'"
[ "$(curl -sf "$control/conference/members?conference=$conf" | grep -c .)" = 2 ] # Sergey and Olga
xsession_settle "$win"
shot 04-conference-rows
# Taken out, Ivan cannot write there any more: the server refuses and the chat says so.
xdotool type --window "$win" --delay 10 "hello"
xsession_tap sendButton
until_true stored "type = 706 AND pid LIKE '%$conf'"
xsession_settle "$win"
shot 05-conference-refused
# Leaving it ends its chat: the chat list drops it, and Ivan's list on the server lets it go.
conference_listed() { local l; l=$(curl -sf "$control/contacts?login=ivan@example.test") && grep -q " $conf\$" <<<"$l"; }
conference_unlisted() { ! conference_listed; }
conference_listed || echo "servicerows: the conference was off Ivan's server list before he left" >&2
xsession_tap Действия
xsession_await popupButton1 # after Clear history
xsession_tap popupButton1
xsession_await Выйти
xsession_tap Выйти
xsession_gone chatInputPanel
until_true shown KVContact.cell.identifier 1
until_true conference_unlisted
xsession_settle "$win"
shot 06-conference-left
fi

# --- Maria's status post ---
post=$(curl -sf "$control/micropost?from=maria@example.test&text=$(encode "Уехала на дачу")")
until_true stored "type = 708 AND postId1 = $post"
[ "$mode" = rows ] || xsession_tap Чаты
until_true shown KVContact.cell.identifier 1
# Her chat comes first, as the newest: the topmost row.
tap_newest_chat
xsession_await micropostAnswer
xsession_settle "$win"
shot 07-post
if [ "$mode" = rows ]; then
xsession_tap micropostAnswer
xsession_await modalPanelDone
# The reply is Russian, as a user's would be (the audit counts every Latin word the screens show, and the
# reply stands under the post for as long as the checks below take); pasted, since typed letters outside
# the keyboard's layout can be lost.
printf '%s' "Удачи" | xclip -selection clipboard >/dev/null 2>&1
xdotool key --window "$win" ctrl+v
xsession_tap modalPanelDone
xsession_gone modalPanelDone
# (Read whole before grep -q looks: with pipefail a grep that stops early fails the pipe.)
replied() { local posts; posts=$(curl -sf "$control/posts?login=ivan@example.test") && grep -qx "20 $post 0 Удачи" <<<"$posts"; }
until_true replied
# The reply stands under the post with its quote.
until_true stored "type = 708 AND outgoing = 1 AND replyPostText = 'Уехала на дачу'"
xsession_await micropostQuote
xsession_settle "$win"
shot 08-reply
xsession_tap Назад
xsession_gone chatInputPanel

# --- Removing the account sends its push withdrawal to the push hub, with the device's token ---
withdrawals() { curl -sf "$control/pushwithdrawals" | grep -c "^ivan@example.test [a-z]*:00112233445566778899aabbccddeeff$" || true; }
withdrawn() { [ "$(withdrawals)" -ge 1 ]; }
[ "$(withdrawals)" = 0 ]
xsession_tap Профиль
xsession_tap profile_cell
xsession_await ownProfile
# The button ends the account's screen: scrolled into sight a wheel turn at a time.
read -r x y <<<"$(xsession_where ownProfile)"
bottom=$(awk '$1 == "ownProfile" { print $3 + $5; exit }' "$TIVRA_UI_AUDIT/widgets.txt")
delete_in_sight() {
    local b
    b=$(awk '$1 == "deleteProfileButton" { print $3 + $5; exit }' "$TIVRA_UI_AUDIT/widgets.txt")
    [ -n "$b" ] && [ "$b" -le "$bottom" ] && return 0
    xdotool mousemove --window "$win" "$x" "$y" click 5
    return 1
}
until_true delete_in_sight
xsession_settle "$win"
xsession_tap deleteProfileButton
xsession_await actionSheet
xsession_tap popupButton0
until_true withdrawn
xsession_settle "$win"
shot 09-account-removed
else
# The post's page opens on the social network host of the configuration, naming the author and the post.
xsession_tap micropostWeb
page() { local pages; pages=$(curl -sf "$control/postpages") && grep -qx "frommail=maria@example.test&fromid=$(printf %x "$post")" <<<"$pages"; }
until_true page
xsession_settle "$win"
shot 10-post-page
fi

xsession_audit_clean
xsession_app_quit "$work/app.log"
# Withdrawn once: the hub's answer ended the repeats.
[ "$mode" = page ] || [ "$(withdrawals)" = 1 ] || { curl -sf "$control/pushwithdrawals"; echo "withdrawn $(withdrawals) times"; exit 1; }
echo "servicerows e2e: ok"

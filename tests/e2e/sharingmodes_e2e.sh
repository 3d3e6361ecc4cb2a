#!/usr/bin/env bash
# Automatic download and clearing a chat's history, as two users on the loopback network meet them.
# Maria sets "Загрузка файлов" to "Никогда" in her settings; a photo from Ivan then shows in her chat as a
# row with its thumbnail that waits (file state 4) and no file comes. She sets it to "Всегда": the photo
# downloads by itself into her shared files, named by its digest. The echo bot then sends her the same
# link, so two chats use one file. Clearing Ivan's chat keeps that file and its thumbnail (the bot's chat
# still uses them); clearing the bot's chat too removes both.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
[ -n "$control" ] || { cat "$work/testnet.log"; echo "the loopback network gave no control address"; exit 1; }
ask() { curl -sf --max-time 10 "$control/$1"; }

source "$(dirname "$0")/sharingapps.sh"
convert -size 640x480 gradient:blue-yellow "$work/ivan/home/Pictures/sunset.jpg"
# Pictures of each step, for looking at after a run (XSESSION_KEEP=1).
shots=$work/shots
mkdir -p "$shots"

shot() { xsession_settle "${window[$1]}" && xsession_shot "${window[$1]}" "$shots/$2.png"; }

query() { sqlite3 -readonly "$work/maria/data/Documents/Tivra.sqlite" "$1" 2>/dev/null; }
# "count|file-state|state" of Maria's photo messages from contact $1.
photos_from() {
    query "SELECT count(*), max(fileMessageState), max(state) FROM message WHERE type IN (500, 510) AND pid LIKE '%|mmp|$1@example.test';"
}
shared_files() { find "$work/maria/data" -path '*fileXferCache/sharedFiles/*' -type f 2>/dev/null; }
thumbnails() { find "$work/maria/data" -path '*fileXferCache/thumbnails/*' -type f 2>/dev/null; }

# Maria's choice of automatic download: the profile tab, its settings, "Загрузка файлов" and the choice
# $1 ("Никогда", "Всегда"), each tapped by its name once it shows; then back to the profile and to the
# contacts tab.
set_download() {
    local win=${window[maria]}
    xsession_tap Профиль
    xsession_tap settingsRow
    xsession_tap preferences_cell # the first of them, "Загрузка файлов"
    xsession_tap "$1"
    shot maria "settings-$1"
    xsession_tap Назад
    xsession_await preferencesTable
    xsession_tap Назад
    xsession_await settingsRow
    xsession_tap Контакты
    xsession_await Эхо-бот
}
# Maria's chat with Ivan or with the bot ("Эхо-бот"), and back from a chat. Rows are listed by their
# contact's name, but names with a space are not: Ivan's is the other row.
open_chat() {
    local win=${window[maria]} x y
    xsession_await Эхо-бот
    xsession_settle "$win"
    if [ "$1" = ivan ]; then
        read -r x y <<<"$(awk '$1 == "Эхо-бот" { bot = $3 } $1 == "KVContact.cell.identifier" { row[$3] = ($2 + int($4 / 2)) " " ($3 + int($5 / 2)) }
            END { for (top in row) if (top != bot) print row[top] }' "$TIVRA_UI_AUDIT/widgets.txt")"
        xsession_click "$win" "$x" "$y"
    else
        xsession_tap Эхо-бот
    fi
    xsession_await chatInputPanel
}
leave_chat() {
    local win=${window[maria]}
    xdotool key --window "$win" Escape
    xsession_gone chatInputPanel
}
# In the open chat: its menu, "Очистить историю" and "Удалить историю" in the confirmation. Texts with a
# space are not listed by name: the first is the button above "Игнорировать" (the bot's call entry comes
# before "Очистить историю"), the second the first of the confirmation's two.
clear_chat() {
    local win=${window[maria]} clear
    xsession_tap Действия
    xsession_await Игнорировать
    shot maria "menu-$1"
    clear=$(awk '$1 == "Игнорировать" { at = $3 } $1 ~ /^popupButton/ { y[$3] = $1 }
        END { for (top in y) if (top + 0 < at + 0 && (best == "" || top + 0 > best + 0)) best = top; print y[best] }' "$TIVRA_UI_AUDIT/widgets.txt")
    xsession_tap "$clear"
    xsession_gone Игнорировать
    xsession_await popupButton0
    shot maria "confirm-$1"
    xsession_tap popupButton0
    xsession_gone popupButton0
    shot maria "cleared-$1"
}
no_photos_from() { [ "$(photos_from "$1")" = "0||" ]; }

start_both

set_download Никогда
xsession_pick_album_photo "${window[ivan]}" "$work/ivan/home/Pictures/sunset.jpg"
xsession_wait_for 60 "the photo in Ivan's preview" is_blue "${window[ivan]}" 180 240
xsession_settle "${window[ivan]}"
xsession_click "${window[ivan]}" 294 613 # Send, at the right of the preview's bar

# Downloads set to "never": the photo waits in file state 4 with its thumbnail, and no file comes.
waiting() { [ "$(photos_from ivan)" = "1|4|2" ]; }
xsession_wait_for 120 "Ivan's photo waiting in Maria's store" waiting
open_chat ivan
xsession_wait_for 60 "the waiting photo's thumbnail in Maria's chat" is_blue "${window[maria]}" 100 95
shot maria never
[ -z "$(shared_files)" ] || { shared_files; echo "a file came although downloads are off"; exit 1; }
downloads() { ask files/state | sed -n 's/^downloads //p'; }
[ "$(downloads)" = 0 ] || { ask files/state; echo "the host was asked for the file although downloads are off"; exit 1; }
leave_chat

# "Always": the waiting photo downloads by itself.
set_download Всегда
downloaded() { [ "$(photos_from ivan)" = "1|1|2" ] && [ -n "$(shared_files)" ]; }
xsession_wait_for 120 "Ivan's photo downloaded after switching to always" downloaded
file=$(shared_files)
[ "$(wc -l <<<"$file")" = 1 ] || { echo "$file"; echo "more than one shared file"; exit 1; }
md5=$(md5sum "$file" | cut -d' ' -f1)
[ "$(basename "${file%.*}")" = "$md5" ] || { echo "$file is not named by its digest $md5"; exit 1; }
open_chat ivan
shot maria downloaded
leave_chat

# The bot sends Maria the very same link: a second chat now uses the same file.
link=$(ask "sent?login=ivan@example.test" | grep -o 'http://[^ ]*/get/[A-Za-z0-9]*' | head -n 1)
[ -n "$link" ] || { ask "sent?login=ivan@example.test"; echo "no link reached the server"; exit 1; }
curl -sf --max-time 10 -G "$control/send" --data-urlencode "from=echo@example.test" \
    --data-urlencode "to=maria@example.test" --data-urlencode "text=$link" >/dev/null
twice() { [ "$(photos_from echo)" = "1|1|2" ]; }
xsession_wait_for 120 "the bot's photo downloaded" twice
[ "$(shared_files)" = "$file" ] || { shared_files; echo "the second photo did not share the file"; exit 1; }
thumbs=$(thumbnails)
[ -n "$thumbs" ] || { echo "no thumbnail in the cache"; exit 1; }

# Maria clears her chat with Ivan: its rows go, the file and thumbnail the bot's chat uses stay.
open_chat ivan
clear_chat ivan
xsession_wait_for 60 "Ivan's chat cleared in Maria's store" no_photos_from ivan
[ "$(shared_files)" = "$file" ] || { echo "the file the bot's chat uses went with Ivan's chat"; exit 1; }
[ "$(thumbnails)" = "$thumbs" ] || { thumbnails; echo "the thumbnail the bot's chat uses went"; exit 1; }

# Then the bot's chat: now nothing uses the file or the thumbnail, and both go.
leave_chat
open_chat bot
clear_chat echo
gone() { no_photos_from echo && [ -z "$(shared_files)" ] && [ -z "$(thumbnails)" ]; }
xsession_wait_for 60 "the file and thumbnail gone with the last chat that used them" gone
# One download a message: none was taken twice.
[ "$(downloads)" = 2 ] || { ask files/state; echo "a file was downloaded again"; exit 1; }

quit_both
echo "sharing modes e2e: ok"

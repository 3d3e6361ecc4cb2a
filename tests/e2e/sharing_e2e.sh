#!/usr/bin/env bash
# A photo sent from one app reaches another, as two new users on the loopback network meet it: Ivan picks a
# picture from his Pictures folder in his chat with Maria and sends it from the preview; Maria's chat shows
# the photo row with its thumbnail, the photo opens in her viewer, and a copy lands in her Pictures folder;
# she saves the photo where she chooses, by Ctrl+S and by the photo's right-click sheet; Ivan's photo then
# says delivered.
# Both apps end cleanly.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

for who in ivan maria; do
    mkdir -p "$work/$who/home/Pictures" "$work/$who/home/Videos"
done
# Blue above, yellow below: easy to tell from any part of the app.
convert -size 640x480 gradient:blue-yellow "$work/ivan/home/Pictures/sunset.jpg"

# Starts the app of user $1 with its own home, data and widget list folders; sets app and win.
start_app() {
    HOME=$work/$1/home TIVRA_UI_AUDIT=$work/$1/audit "$build/tivra" --config "$TESTNET_CONFIG" \
        --data-dir "$work/$1/data" >>"$work/$1.log" 2>&1 &
    app=$!
    win=$(timeout 60 xdotool search --sync --onlyvisible --pid "$app" 2>/dev/null | head -n 1)
    [ -n "$win" ] || { cat "$work/$1.log"; echo "no window for $1"; return 1; }
}
alive() {
    local pid
    for pid in $appIvan $appMaria; do
        kill -0 "$pid" 2>/dev/null || { tail -n 60 "$work"/*.log; echo "an app ended ${1:-}"; exit 1; }
    done
}
rg() { xsession_pixel "$1" "$2" "$3"; }
# Blue, not the black around a picture that is still loading.
is_blue() { local c; c=$(rg "$@"); [ "${c%,*}" -lt 90 ] && [ "${c#*,}" -lt 90 ] && [ "$(xsession_pixel_blue "$@")" -gt 120 ]; }
is_green() { local c; c=$(rg "$@"); [ "${c#*,}" -gt $((${c%,*} + 60)) ]; }
# Every wait checks that both apps live; one that times out also keeps the whole screen (both windows
# and any dialog), whichever window it watched.
XSESSION_ALIVE=alive
XSESSION_ON_TIMEOUT='xsession_shot root "$work/failed-screen.png"'

appIvan= appMaria=
start_app ivan
appIvan=$app winIvan=$win
XSESSION_PIDS="$appIvan"
xsession_sign_in_kvim "$winIvan" ivan@example.test ivan-demo "$work/ivan/audit"
start_app maria
appMaria=$app winMaria=$win
XSESSION_PIDS="$appIvan $appMaria"
app=
xdotool windowmove --sync "$winMaria" 400 0
xsession_sign_in_kvim "$winMaria" maria@example.test maria-demo "$work/maria/audit"
# Both lists show their two contacts online (the second row's dot turns green): the other user is first.
xsession_wait_for 60 "Maria online in Ivan's list" is_green "$winIvan" 337 185
xsession_wait_for 60 "Ivan online in Maria's list" is_green "$winMaria" 337 185

# Ivan: his chat with Maria, the quick attach menu, the album, the picture, Send in the preview.
xsession_pick_album_photo "$winIvan" "$work/ivan/home/Pictures/sunset.jpg"
xsession_wait_for 60 "the photo in Ivan's preview" is_blue "$winIvan" 180 240
# The preview has come to rest: Send lies over the chat's input panel.
xsession_settle "$winIvan"
xsession_click "$winIvan" 294 613 # Send, at the right of the preview's bar

# Maria: her chat with Ivan shows the photo's row with its thumbnail (blue at its top).
xsession_click "$winMaria" 180 120
xsession_settle "$winMaria"
xsession_wait_for 180 "the photo row in Maria's chat" is_blue "$winMaria" 100 95
xsession_settle "$winMaria"
xsession_shot "$winMaria" "$work/maria-chat.png"
# The row opens the viewer: the photo fills the screen's width.
xsession_click "$winMaria" 100 150
xsession_wait_for 60 "the photo in Maria's viewer" is_blue "$winMaria" 180 230
xsession_shot "$winMaria" "$work/maria-viewer.png"
# It stays open: shown in every picture for 3 s (a key held by the X server once closed it at once).
until=$(($(xsession_now_us) + 3000000))
while [ "$(xsession_now_us)" -lt "$until" ]; do
    is_blue "$winMaria" 180 230 || { xsession_shot root "$work/failed-screen.png"; echo "Maria's viewer closed by itself"; exit 1; }
done
# The received photo was also saved to her Pictures folder.
saved() { compgen -G "$work/maria/data/Pictures/IMG_*" >/dev/null; }
xsession_wait_for 180 "a copy in Maria's Pictures" saved
album_copy=$(compgen -G "$work/maria/data/Pictures/IMG_*" | head -n 1)
# She saves it where she wants: Ctrl+S, then a right click on the photo and its sheet's "Сохранить фото".
# Each asks in a save dialog; the file she names holds the photo's bytes.
save_dialog_gone() { ! xdotool search --onlyvisible --name "Сохранить фото" >/dev/null 2>&1; }
save_as() {
    local dialog
    dialog=$(timeout 60 xdotool search --sync --onlyvisible --name "Сохранить фото" 2>/dev/null | head -n 1)
    [ -n "$dialog" ] || { xsession_shot root "$work/failed-screen.png"; echo "sharing: no save dialog"; exit 1; }
    printf '%s' "$1" | xclip -selection clipboard >/dev/null 2>&1
    xdotool key --window "$dialog" ctrl+a ctrl+v Return 2>/dev/null || true
    xdotool keyup Return 2>/dev/null || true
    xsession_wait_for 30 "the save dialog to take the path" save_dialog_gone
    xsession_wait_for 30 "the saved photo at $1" cmp -s "$album_copy" "$1"
}
mkdir -p "$work/maria/home/Saved"
xdotool windowfocus --sync "$winMaria" 2>/dev/null || true
xdotool key --window "$winMaria" ctrl+s
save_as "$work/maria/home/Saved/by-key.jpg"
xsession_wait_for 60 "the viewer again" is_blue "$winMaria" 180 230
xdotool mousemove --window "$winMaria" 180 300 click 3
sheet_shown() { TIVRA_UI_AUDIT=$work/maria/audit xsession_shown popupButton0; }
xsession_wait_for 30 "the photo's sheet" sheet_shown
xsession_settle "$winMaria"
xsession_shot "$winMaria" "$work/maria-viewer-sheet.png"
read -r x y <<<"$(TIVRA_UI_AUDIT=$work/maria/audit xsession_where popupButton0)"
xsession_click "$winMaria" "$x" "$y"
save_as "$work/maria/home/Saved/by-menu.jpg"
# Ivan's photo follows its link's delivery, as a text does: file state 1, delivered (8).
delivered() {
    [ "$(sqlite3 -readonly "$work/ivan/data/Documents/Tivra.sqlite" \
        "SELECT fileMessageState, state FROM message WHERE type = 500;" 2>/dev/null)" = "1|8" ]
}
xsession_wait_for 60 "Ivan's photo delivered" delivered
xsession_settle "$winIvan"
xsession_shot "$winIvan" "$work/ivan-chat.png"

alive "at the end"
for who in Ivan Maria; do
    pid=app$who
    app=${!pid}
    xsession_app_quit "$work/${who,,}.log"
done
echo "sharing e2e: ok"

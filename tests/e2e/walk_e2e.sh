#!/usr/bin/env bash
# A walk through every screen a new user reaches, at one window size, with or without OpenGL: the tour,
# the welcome, registration and sign-in screens, the contacts with their menu and the directory search,
# a chat with its actions, a call to the echo bot (the loopback network lets it ring), the contact's
# card, the share panel and the map, a photo from the album with its preview and viewer, the chats with
# a search that finds nothing and the new-chat picker, the calls, adding a UVO account, the profile
# with the status picker, the account, the settings, About and the feedback form. (An answered call's
# screens need a second user online: the calls tab's test looks at them with the same audit.) The app
# looks at its own labels as it goes (TIVRA_UI_AUDIT): the walk fails on a text cut by its place, a
# button's text touching its edges, a Latin word, a crash or a sanitizer report. Each screen's picture
# goes into the gallery folder ($GALLERY, else build/gallery/walk).
# Usage: walk_e2e.sh BUILD WIDTHxHEIGHT gl|nogl
set -euo pipefail
build=$1 size=$2 gl=$3
width=${size%x*} height=${size#*x}
source "$(dirname "$0")/../../scripts/xsession.sh"
if [ "$gl" = gl ]; then
    # Qt's GLX integration loads Mesa, whose software driver keeps a buffer until exit and is unloaded
    # before the leak check could name it: leaks are checked by the walk without OpenGL.
    unset QT_XCB_GL_INTEGRATION
    export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1"
fi
gallery=${GALLERY:-$build/gallery/walk}
mkdir -p "$gallery"
tag="$size-$gl"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"
# The map screen shows the places around a fixed position.
printf '\n[location]\nposition=55.7558,37.6176,20\n' >>"$TESTNET_CONFIG"
# The echo bot takes calls and lets them ring, so its chat reaches the call screen.
curl -sf "$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)/echo?rings=1" >/dev/null
# The album's picture: blue above, yellow below.
convert -size 640x480 gradient:blue-yellow "$work/sunset.jpg"

# The centre of the named widget as the app last saw it, "x y"; nothing when it is not shown.
# Waits (up to 60 s, while the app lives) for the named widget to show (await) or to go (gone).
await() { xsession_wait_widget shown "$1" 60; }
gone() { xsession_wait_widget gone "$1" 60; }
tap() {
    await "$1"
    local x y
    read -r x y <<<"$(xsession_where "$1")"
    xsession_click "$win" "$x" "$y"
}
# Whether the whole of the named widget shows above the tab bar (a row half under the bar counts as
# shown for the app, but a click on its centre would hit the bar).
clear_of_bar() {
    awk -v n="$1" '$1 == "tabBar" && $3 > 0 && !top { top = $3 }
        $1 == n && !h { y = $3; h = $5 }
        END { exit !(h && (!top || y + h <= top)) }' "$TIVRA_UI_AUDIT/widgets.txt" 2>/dev/null
}
# Scrolls the list $1 until the named widget $2 shows in it, clear of the tab bar, in a look at the
# widgets taken once the window stands still (rows below the fold are not shown).
reveal() {
    await "$1"
    local x y
    read -r x y <<<"$(xsession_where "$1")"
    local seen
    for _ in $(seq 1 20); do
        if clear_of_bar "$2"; then
            # Positions from a look after the scroll has come to rest: a tap then hits the row.
            xsession_settle "$win"
            seen=$(xsession_scans)
            xsession_wait_for 30 "a look at the widgets after the scroll" xsession_scanned_since "$seen"
            clear_of_bar "$2" && return 0
        fi
        xdotool mousemove --window "$win" "$x" "$y" click 5
        sleep 0.3
    done
    await "$2"
}
key() { xdotool key --window "$win" "$@"; }
# Pastes $1 where the keyboard is, as a user pastes it: typing letters outside the keyboard's layout
# makes the X server map a key for each, and a letter can be lost or moved while the mapping changes.
paste() {
    printf '%s' "$1" | xclip -selection clipboard >/dev/null 2>&1
    key ctrl+v
}
# The centre of the tallest of the chat's own bubbles (those right of the middle): the photo sent.
own_photo() {
    awk -v mid=$((width / 2)) '$1 == "messageBubble" && $2 + $4 / 2 > mid && $5 > h {
            h = $5; c = $2 + int($4 / 2) " " $3 + int($5 / 2)
        } END { if (h > 60) print c }' "$TIVRA_UI_AUDIT/widgets.txt"
}
# Taps the first shown of the named widgets.
tap_either() {
    xsession_wait_for 60 "$* to show" eval "[ -n \"\$(xsession_where $1)\$(xsession_where $2)\" ]"
    if [ -n "$(xsession_where "$1")" ]; then tap "$1"; else tap "$2"; fi
}
# Esc until the named widget has gone: each press closes what lies on top (a menu, a panel, a screen).
back_from() {
    for _ in $(seq 1 5); do
        [ -z "$(xsession_where "$1")" ] && return 0
        esc
        xsession_wait_for 5 "$1 to go" xsession_hidden "$1" >/dev/null && return 0
    done
    gone "$1"
}
# Esc, once what it closes or leaves has finished moving.
esc() {
    key Escape
    xsession_settle "$win"
}
# The screen once settled: its picture into the gallery, and a few scans of the audit to look at it. A
# picture taken before a transition began differs from the screen once the audit has looked: it is taken
# again. (A text caret that blinks meanwhile changes a few pixels only.)
snap() {
    local shot="$gallery/$tag-$1.png" again from
    again=$(mktemp --suffix=.png)
    for _ in 1 2 3 4 5; do
        xsession_settle "$win"
        xsession_shot "$win" "$shot"
        from=$(xsession_scans)
        xsession_wait_for 20 "the audit to look at $1" xsession_scanned_since "$from" 6
        xsession_shot "$win" "$again"
        if awk -v d="$(compare -metric AE "$shot" "$again" null: 2>&1 || true)" 'BEGIN { exit !(d + 0 < 200) }'; then
            rm -f "$again"
            return 0
        fi
    done
    rm -f "$again"
    echo "walk: the $1 screen kept changing"
    return 1
}

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xdotool windowsize "$win" "$width" "$height"
xdotool windowfocus "$win"
await walkCloseButton
snap tour
key Right
snap tour-2
# Esc closes the tour.
esc
await loginKvimButton
snap welcome
# The registration form, and back.
tap registerButton
await _register_login
snap register
esc
gone _register_login
await loginKvimButton

tap loginKvimButton
await loginField
snap sign-in
tap loginField
xdotool type --window "$win" --delay 10 ivan@example.test
tap passwordField
xdotool type --window "$win" --delay 10 ivan-demo
key Return
await Эхо-бот
snap contacts
[ "$(xdotool getwindowname "$win")" = "Тивра" ] || { echo "walk: the title is $(xdotool getwindowname "$win")"; exit 1; }

# The list's menu and the directory search.
tap barButton6
snap contacts-menu
esc
tap barButton5
snap directory
esc
await Эхо-бот

# A chat: a message, its answer, the actions.
tap Эхо-бот
await chatInputPanel
# Typing starts the message: a key opens the field for itself, and the text pasted then replaces it.
key space
xsession_settle "$win"
key ctrl+a
paste "Привет"
tap sendButton
sent() {
    [ "$(sqlite3 -readonly "$work/data/Documents/Tivra.sqlite" \
        "SELECT text FROM message WHERE outgoing = 1 ORDER BY localId DESC LIMIT 1;" 2>/dev/null)" = "Привет" ]
}
xsession_wait_for 30 "the text sent as typed" sent
snap chat
# A call to the bot, which lets it ring: the call screen; its Cancel ends the call and the screen goes
# (Esc would go back to the chat with the call going on).
tap_either callButton quickCallButton
await callCancelButton
snap call
tap callCancelButton
gone callScreen
await chatInputPanel
tap Действия
snap chat-actions
# The contact's card from the chat's menu, and back.
tap Анкета
await coverPhotoTitle
snap card
esc
gone coverPhotoTitle
# The share panel and the map screen with the places around the fixed position; Esc closes the
# callout, the places and the screen.
await chatInputPanel
xsession_settle "$win"
# A chat opened anew shows its input folded; back from the card it is open.
[ -n "$(xsession_where collapsedLabel)" ] && tap collapsedLabel
tap shareButton
snap share
tap actionButton3
await mapScreen
await placeRow2
snap map
back_from mapScreen
# A photo from the album: the file dialog, the preview and Send; its row opens the photo viewer.
await chatInputPanel
xsession_settle "$win"
# Back from the map the share panel may still be open.
if xsession_hidden actionButton6; then
    [ -n "$(xsession_where collapsedLabel)" ] && tap collapsedLabel
    tap shareButton
fi
xsession_settle "$win"
tap actionButton6
dialog=$(timeout 60 xdotool search --sync --onlyvisible --name "Из галереи" | head -n 1)
[ -n "$dialog" ] || { echo "walk: no album dialog"; exit 1; }
xsession_settle "$dialog"
xsession_shot "$dialog" "$gallery/$tag-album.png"
xsession_album_pick "$work/sunset.jpg"
await photoPreview
snap photo-preview
tap previewSendButton
gone photoPreview
await chatInputPanel
photo_row() { [ -n "$(own_photo)" ]; }
xsession_wait_for 60 "the photo's row" photo_row
xsession_settle "$win"
read -r x y <<<"$(own_photo)"
xsession_click "$win" "$x" "$y"
await photoViewer
snap photo-viewer
back_from photoViewer
# Back to the contacts.
await chatInputPanel
back_from chatInputPanel
await tab1

# The chats: a search without a match keeps its field and says so; the new-chat picker.
tap tab1
await chatSearchBar
snap chats
# A key typed while the window is still taking the click can go astray on a loaded machine: the text
# is typed again until the list has answered it.
for try in 1 2 3; do
    tap searchField
    key ctrl+a BackSpace
    paste "Щщщ"
    for _ in $(seq 1 50); do
        [ -n "$(xsession_where chatListNoMatch)" ] && break 2
        sleep 0.1
    done
    [ "$try" = 3 ] && { echo "walk: a search without a match did not say so"; exit 1; }
done
await chatSearchBar
snap chats-no-match
key ctrl+a BackSpace
gone chatListNoMatch
tap barButton4
# The new-chat picker lists the contacts before a letter is typed.
await Эхо-бот
snap new-chat
esc
await tab2

tap tab2
snap calls

# A second account: the choice of network and the UVO form, and back.
tap tab3
reveal profileStack addAccountRow
xsession_tap_until addAccountRow actionSheet
snap add-account
tap popupButton1
await loginField
snap add-uvo
back_from loginField
await profileStack

# The profile: the status picker, the account, the settings, About and the feedback form.
tap tab3
await profileStack
snap profile
tap statusButton
snap status
esc
tap profile_cell
snap account
esc
reveal profileStack settingsRow
tap settingsRow
snap settings
esc
reveal profileStack aboutRow
tap aboutRow
snap about
esc
reveal profileStack feedbackRow
tap feedbackRow
snap feedback
esc
await profileStack

# A last look for the audit, then the end: no problem seen, and a clean exit.
sleep 1
xsession_app_quit "$work/app.log"
if [ -s "$work/audit/problems.txt" ]; then
    cat "$work/audit/problems.txt"
    echo "walk $tag: the screens above show texts that do not fit or are not Russian"
    exit 1
fi
echo "walk $tag: ok"

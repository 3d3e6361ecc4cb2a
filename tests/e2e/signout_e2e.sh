#!/usr/bin/env bash
# A UVO account goes offline for its contacts when the app ends and when it is removed: Alice signs in
# with her UVO account; closing the window makes the loopback server show her offline within 5 s; the
# next start brings her online again; removing her account from its screen shows her offline within 5 s
# while the app goes on.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT=$work/audit
mkdir -p "$TIVRA_UI_AUDIT"
XSESSION_ALIVE=xsession_app_alive
log=$work/app.log
xsession_testnet_control

shown_online() { [ "$(xsession_ask "uvo/online?login=alice")" = 1 ]; }
shown_offline() { [ "$(xsession_ask "uvo/online?login=alice")" = 0 ]; }
signed_in() { grep -q "account alice online" "$log"; }

xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_form loginUVOButton alice alice-pass
xsession_wait_for 60 "alice online" signed_in
xsession_wait_for 30 "alice online at the server" shown_online

# The window's close button ends the app; the server shows her offline at once.
xsession_app_close "$build" "$log"
# (No window to take a picture of once the app has ended.)
win= XSESSION_ALIVE= xsession_wait_for 5 "alice offline at the server after the app's end" shown_offline

# The next start signs her in again.
: >"$log"
xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_wait_for 60 "alice online after the restart" signed_in
xsession_wait_for 30 "alice online at the server again" shown_online

# Removing the account from its screen: the button ends the screen, scrolled into sight a turn at a time.
xsession_tap Профиль
xsession_tap profile_cell
xsession_await ownProfile
read -r x y <<<"$(xsession_where ownProfile)"
read -r _ top _ height <<<"$(xsession_frame ownProfile)"
delete_in_sight() {
    local b
    read -r _ b _ _ <<<"$(xsession_frame deleteProfileButton)"
    [ -n "$b" ] && [ $((b + 50)) -le $((top + height)) ] && return 0
    xdotool mousemove --window "$win" "$x" "$y" click 5
    return 1
}
xsession_wait_for 30 "the delete button in sight" delete_in_sight
xsession_settle "$win"
xsession_tap deleteProfileButton
xsession_await actionSheet
xsession_tap popupButton0
xsession_wait_for 5 "alice offline at the server after her account's removal" shown_offline
xsession_app_alive
xsession_app_quit "$log"
echo "signout e2e: ok"

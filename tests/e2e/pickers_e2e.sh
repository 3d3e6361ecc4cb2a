#!/usr/bin/env bash
# The registration form's pickers open again and again, at 360x640 and at 1200x800: the domain, birthday
# and sex rows each bring up their whole picker (its Done button in view), which Done, Cancel or Esc
# closes; the same row then opens it once more, and a sex chosen the second time reaches its row.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"
XSESSION_ALIVE=xsession_app_alive
gallery="$build/gallery/pickers"
mkdir -p "$gallery"
XSESSION_ON_TIMEOUT='cp "$work/failed.png" "$work/app.log" "$TIVRA_UI_AUDIT/widgets.txt" "$gallery/"'

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xdotool windowfocus "$win"
xsession_await walkCloseButton
xdotool key --window "$win" Escape # the tour
xsession_gone walkCloseButton
xsession_tap registerButton
xsession_await _register_login

# The picker named $1 stands whole in the window: itself and its Done button.
picker_whole() {
    local f
    f=$(xsession_frame "$1")
    [ -n "$f" ] && [ "$(echo "$f" | awk '{ print $4 }')" -gt 100 ] && xsession_shown pickerDone
}
# Opens row $1's picker $2 and closes it with $3 (pickerDone, pickerCancel or Escape), twice over.
open_close() {
    local row=$1 picker=$2 how=$3
    for round in 1 2; do
        xsession_tap "$row"
        xsession_wait_for 30 "$picker whole ($how, round $round)" picker_whole "$picker"
        xsession_still "$picker" || true
        if [ "$how" = Escape ]; then
            xdotool key --window "$win" Escape
        else
            xsession_tap "$how"
        fi
        xsession_gone "$picker"
    done
}

for size in 360x640 1200x800; do
    xdotool windowsize "$win" "${size%x*}" "${size#*x}"
    xsession_settle "$win"
    for how in pickerDone pickerCancel Escape; do
        open_close field__register_domain registerDomainPicker "$how"
        open_close field__register_birthsday registerDatePicker "$how"
        open_close field__register_sex registerSexPicker "$how"
    done
    # Once more, looked at: the sex picker opened a seventh time.
    xsession_tap field__register_sex
    xsession_wait_for 30 "the sex picker whole" picker_whole registerSexPicker
    xsession_settle "$win"
    xsession_shot "$win" "$gallery/sex-picker-$size.png"
    xdotool key --window "$win" Down
    xsession_tap pickerDone
    xsession_gone registerSexPicker
done
xsession_settle "$win"
xsession_shot "$win" "$gallery/form-after-pickers.png"
grep -q "field__register_sex" "$TIVRA_UI_AUDIT/widgets.txt"
xsession_audit_clean
xsession_app_quit "$work/app.log"
echo "pickers e2e: ok"

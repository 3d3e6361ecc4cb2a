#!/usr/bin/env bash
# Search by questionnaire as a user does it at 360x640, signed in on the loopback network: a first name
# typed; an age range picked and then cancelled is not sent; then the sex, a confirmed age range, the
# zodiac sign, the region and the city, each from its picker or list, reach the server in one search
# (its journal names the fields by key), and the one person who matches them all is listed.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
# The network's journal says what each search asked for.
export QT_LOGGING_RULES="testnet.kvim.journal.info=true"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT=$work/audit
mkdir -p "$TIVRA_UI_AUDIT"
XSESSION_ALIVE=xsession_app_alive

searches() { grep -F "ivan@example.test searched" "$work/testnet.log" || true; }
last_search() { searches | tail -n 1; }
count_searches() { searches | wc -l; }
# In the open picker list named $1: the entry that begins with the digits $2, typed as a list takes them.
pick() {
    xsession_tap "$1"
    xdotool type --window "$win" --delay 30 "$2"
    xsession_settle "$win"
}
# In the open picker list named $1: the keys $2... pressed.
pick_keys() {
    local list=$1
    shift
    xsession_tap "$list"
    xdotool key --window "$win" --delay 30 "$@"
    xsession_settle "$win"
}
# Taps row $1 of the place list once it shows (rows of 44 under the bar, in the file's order).
choose_place() {
    xsession_await PlaceCell
    xsession_settle "$win"
    xsession_click "$win" 180 $((44 + 22 + 44 * $1))
    xsession_gone PlaceCell
}
# Runs the search and waits for it to reach the server, then for the results screen.
search() {
    local before
    before=$(count_searches)
    xsession_tap anketaSearchButton
    xsession_wait_for 60 "the search to reach the server" eval "[ \$(count_searches) -gt $before ]"
    xsession_wait_for 60 "the results" eval '[ -n "$(xsession_where SearchCell)$(xsession_where searchNotFound)" ]'
}
back() {
    xdotool key --window "$win" alt+Left
    xsession_await anketaSearchButton
    xsession_settle "$win"
}
# The form's rows further down come into sight.
scroll_down() {
    xsession_click "$win" 5 300
    xdotool key --window "$win" Next
    xsession_settle "$win"
}

xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim_form ivan@example.test ivan-demo
xsession_wait_for 60 "Ivan's session" grep -q "kvim account ivan@example.test online" "$work/app.log"
xsession_settle "$win"
xsession_click "$win" 330 22 # "+": people search
xsession_await searchFriendsBar
xsession_settle "$win"
[ -n "$(xsession_where questionnaireRow)" ] || scroll_down
xsession_tap questionnaireRow
xsession_await firstNameCellField

# The name goes in as a user pastes it: typing letters outside the keyboard's layout makes the X server
# map a key for each, and a letter can be lost while the mapping changes.
xsession_tap firstNameCellField
printf '%s' "Ольга" | xclip -selection clipboard >/dev/null 2>&1
xdotool key --window "$win" ctrl+v
xdotool key --window "$win" Return

# An age range turned to but cancelled.
xsession_tap ageRow
xsession_await agePicker
pick ageFrom 20
pick ageTo 40
xsession_tap pickerCancel
xsession_gone agePicker
scroll_down
search
case "$(last_search)" in
*" 7="* | *" 8="*) echo "a cancelled age range was sent: $(last_search)"; exit 1 ;;
*" 3=Ольга"*) ;;
*) echo "the first name was not sent: $(last_search)"; exit 1 ;;
esac
back

# Sex, a confirmed age range and the sign.
xsession_tap sexRow
xsession_await sexPicker
pick_keys sexPicker End # "Женский", the last
xsession_tap pickerDone
xsession_gone sexPicker
xsession_tap ageRow
xsession_await agePicker
pick ageFrom 25
pick ageTo 35
xsession_tap pickerDone
xsession_gone agePicker
xsession_tap zodiacRow
xsession_await zodiacPicker
pick_keys zodiacPicker Home $(printf "Down %.0s" $(seq 1 10)) # "Козерог", the tenth sign
xsession_tap pickerDone
xsession_gone zodiacPicker

# The region, then its city, from their lists (Russia is the country until another is picked).
xsession_tap regionRow
choose_place 5 # Новосибирская область
xsession_await cityRow
xsession_tap cityRow
choose_place 0 # Новосибирск
xsession_await cityRow
xsession_settle "$win"
xsession_shot "$win" "$work/form.png"
scroll_down
search
for field in " 3=Ольга" " 5=2" " 7=25" " 8=35" " 12=10" " 11=1901"; do
    case "$(last_search)" in
    *"$field"*) ;;
    *) echo "the search lacks$field: $(last_search)"; exit 1 ;;
    esac
done
# The online switch was left off, so offline people are found too.
case "$(last_search)" in *" 9="*) echo "online asked for: $(last_search)"; exit 1 ;; esac
# Olga alone matches it all (her row is named by her name, which holds a blank, so it is counted).
xsession_settle "$win"
xsession_shot "$win" "$work/results.png"
rows=$(grep -c '^SearchCell ' "$TIVRA_UI_AUDIT/widgets.txt" || true)
[ "$rows" = 1 ] || { echo "$rows people found instead of Olga alone"; exit 1; }
xsession_audit_clean
xsession_app_quit "$work/app.log"
echo "questionnaire e2e: ok"

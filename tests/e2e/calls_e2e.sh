#!/usr/bin/env bash
# Voice calls between two apps on the loopback network, over KVIM and then over UVO. Each app's call
# engine plays a tone file as its microphone and records its speaker into a file (the engine's parameters
# file). The caller's states are 1, 2, 3, 6 and the callee's 4, 3, 6; each hears the other's tone; muting
# gives the other side silence; the caller hangs up, both return to 0 (caller through 8, callee through
# 7) and each log has one row. The calls are driven through the app's test control (TIVRA_CALL_CONTROL),
# which writes every state change to a file; the first KVIM call is made through the screens (the chat's
# call button, the call screen's answer, mute and hang-up buttons). A call announced by a push whose
# offer never comes is logged as missed; an offer during a call is logged as missed and leaves the call
# alone; an offer from someone the callee does not list neither rings nor is logged; a call request
# that the silent server never answers ends 10.5 s later, and its waiting tone stops (the call control
# traces the sounds the app starts and stops). The UVO pair calls through the
# loopback relay only; when the relay goes silent both sides pass from 6 to 11 and back to 6 once it
# answers again, and the call's duration goes on over the loss; a loss that outlasts the wait for the
# media (shortened for the test) ends the call. Both apps end cleanly.
set -euo pipefail
build=$1
here=$(dirname "$0")
source "$here/../../scripts/xsession.sh"
xsession_begin "$build" testnet
source "$here/calls/apps.sh"
rows() { sqlite3 "$work/$1/data/Documents/Tivra.sqlite" 'select count(*) from call_entry' 2>/dev/null || echo 0; }
rows_are() { [ "$(rows "$1")" -eq "$2" ]; }

# Clicks the widget named $1 once it stands still, without waiting for the window to: during a call the
# call screen's status light breathes and never does.
press() { xsession_press "$1"; }

# With ui=1 the calls are made as a person makes them: the chat's call button, and the call screen's
# answer, mute and hang-up buttons; otherwise through the test control.
ui=0
# $1 calls its contact $3, user $2 answers; both wait until media flows.
connect_call() {
    local a=$1 b=$2
    rm -f "$work/$a/control/states.txt" "$work/$b/control/states.txt" "$work/$a/speaker.wav" "$work/$b/speaker.wav"
    if [ "$ui" = 1 ]; then
        as "$a"
        if [ -n "$(xsession_where quickCallButton)" ]; then xsession_tap quickCallButton; else xsession_tap callButton; fi
    else
        tell "$a" "call $3"
    fi
    xsession_wait_for 60 "$b rings" in_state "$b" 4
    xsession_wait_for 30 "$a waits for the answer" in_state "$a" 2
    if [ "$ui" = 1 ]; then
        as "$b"
        xsession_wait_widget shown callAcceptButton
        xsession_settle "$win"
        xsession_tap callAcceptButton
    else
        tell "$b" accept
    fi
    xsession_wait_for 60 "$a in the call" in_state "$a" 6
    xsession_wait_for 60 "$b in the call" in_state "$b" 6
    has_states "$a" "1 2 3 6" || { echo "$a: $(states "$a")"; return 1; }
    has_states "$b" "4 3 6" || { echo "$b: $(states "$b")"; return 1; }
}

# Whether $2 microseconds have gone by since $1 (from xsession_now_us).
lasted_since() { [ $(($(xsession_now_us) - $1)) -ge "$2" ]; }

# One call from $1 (tone $3 Hz) to $2 (tone $4 Hz), who is the contact $5 of $1.
call() {
    local a=$1 b=$2 ha=$3 hb=$4
    local rowsA rowsB
    rowsA=$(rows "$a")
    rowsB=$(rows "$b")
    connect_call "$a" "$b" "$5"
    local began
    began=$(xsession_now_us)
    # Each hears the other's tone.
    xsession_wait_for 60 "$b hears $a" tone heard "$work/$b/speaker.wav" "$ha" "$hb"
    xsession_wait_for 60 "$a hears $b" tone heard "$work/$a/speaker.wav" "$hb" "$ha"
    # Muted, the caller gives the callee silence; unmuted, the tone again.
    if [ "$ui" = 1 ]; then as "$a"; press callMuteButton; else tell "$a" mute; fi
    xsession_wait_for 30 "silence at $b" tone silent "$work/$b/speaker.wav"
    if [ "$ui" = 1 ]; then press callMuteButton; else tell "$a" mute; fi
    xsession_wait_for 30 "$b hears $a again" tone heard "$work/$b/speaker.wav" "$ha" "$hb"
    # The call runs for more than a second before it ends, however quickly the tones came through.
    xsession_wait_for 10 "a second and a half in the call" lasted_since "$began" 1500000
    if [ "$ui" = 1 ]; then press callStopButton; else tell "$a" stop; fi
    xsession_wait_for 30 "$a idle" in_state "$a" 0
    xsession_wait_for 30 "$b idle" in_state "$b" 0
    has_states "$a" "1 2 3 6 8 0" || { echo "$a: $(states "$a")"; return 1; }
    has_states "$b" "4 3 6 7 0" || { echo "$b: $(states "$b")"; return 1; }
    # The call lasted: its duration at the end is more than a second on both sides.
    awk '$3 == 8 && $4 < 1 { exit 1 }' "$work/$a/control/states.txt"
    awk '$3 == 7 && $4 < 1 { exit 1 }' "$work/$b/control/states.txt"
    xsession_wait_for 10 "a row in $a's log" rows_are "$a" $((rowsA + 1))
    xsession_wait_for 10 "a row in $b's log" rows_are "$b" $((rowsB + 1))
    echo "call $a -> $b: ok"
}

users="ivan maria"
start_app ivan 440
start_app maria 1000
xdotool windowmove "$win_maria" 400 0
XSESSION_PIDS="$app_ivan $app_maria"
sign_in ivan loginKvimButton ivan@example.test ivan-demo
sign_in maria loginKvimButton maria@example.test maria-demo
# Ivan calls from his chat with Maria, the first row of his list once she is online in it: until then the
# echo bot, always online, comes first. Her being online shows as the second row's dot turning green.
as ivan
second_row_online() {
    local c
    c=$(xsession_pixel "$win" 337 185)
    [ "${c#*,}" -gt $((${c%,*} + 60)) ]
}
xsession_wait_for 60 "maria online in ivan's list" second_row_online
xsession_click "$win" 180 120
xsession_wait_widget shown chatInputPanel
xsession_settle "$win"
ui=1
call ivan maria 440 1000 maria@example.test
ui=0

# Statistics: a call that ends while the KVIM server is away stays in "failed_call_stats.bin" and goes
# out as a call report (packet 0x1034) once the account has logged in again.
control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
[ -n "$control" ] || { cat "$work/testnet.log"; echo "the loopback network gave no control address"; exit 1; }
reports() { curl -sf --max-time 10 "$control/received?login=ivan@example.test&type=$((0x1034))"; }
stored() { grep -q '"sessionId"' "$work/ivan/data/Documents/failed_call_stats.bin" 2>/dev/null; }
not_stored() { ! stored; }
more_reports() { [ "$(reports)" -gt "$1" ]; }
network_said() { [ "$(grep -c "^$1\$" "$work/testnet.log" || true)" -ge "$2" ]; }
online_lines() { grep -c "account ivan@example.test online" "$work/ivan.log" || true; }
offline_lines() { grep -c "account ivan@example.test offline" "$work/ivan.log" || true; }
xsession_wait_for 30 "the first call's report" more_reports 0
sent=$(reports)
connect_call ivan maria maria@example.test
online=$(online_lines)
offline=$(offline_lines)
kill -USR1 "$TESTNET_PID"
xsession_wait_for 30 "the KVIM servers down" network_said "kvim down" 1
xsession_wait_for 30 "ivan offline" more_lines ivan "account ivan@example.test offline" "$offline"
tell ivan stop
xsession_wait_for 30 "ivan idle" in_state ivan 0
xsession_wait_for 10 "the report kept" stored
tell maria stop
xsession_wait_for 30 "maria idle" in_state maria 0
kill -USR1 "$TESTNET_PID"
xsession_wait_for 30 "the KVIM servers up" network_said "kvim up" 1
xsession_wait_for 60 "ivan online again" more_lines ivan "account ivan@example.test online" "$online"
xsession_wait_for 60 "the kept report sent" more_reports "$sent"
xsession_wait_for 30 "the store emptied" not_stored
echo "call report at the next login: ok"

# A push announces a call from Maria whose offer never comes: Ivan's app, opened from it, logs the call
# as missed once his account has logged in (10 s later).
as ivan
xsession_app_quit "$work/ivan.log"
printf '{"p": {"t": "ivan@example.test", "f": "maria@example.test", "u": %d, "e": 5}, "aps": {"alert": "maria@example.test: звонок"}}\n' \
    "$(date +%s)" >"$work/push.json"
online=$(online_lines)
start_app ivan 440 0 --push-payload "$work/push.json"
XSESSION_PIDS="$app_ivan $app_maria"
missed_from_maria() {
    [ "$(sqlite3 "$work/ivan/data/Documents/Tivra.sqlite" "select count(*) from call_entry where incoming = 1 \
        and lost = 1 and buddyUID = 'maria@example.test'" 2>/dev/null || echo 0)" -eq 1 ]
}
xsession_wait_for 60 "ivan online after the push" more_lines ivan "account ivan@example.test online" "$online"
xsession_wait_for 60 "the announced call logged as missed" missed_from_maria
echo "a call announced by push that never came: missed: ok"

# Offers that must not ring. Sergey calls Ivan while Ivan talks to Maria: Ivan logs a missed call from
# Sergey and his call goes on.
start_app sergey 700
users="ivan maria sergey"
XSESSION_PIDS="$app_ivan $app_maria $app_sergey"
sign_in sergey loginKvimButton sergey@example.test sergey-demo
lost_rows() {
    sqlite3 "$work/$1/data/Documents/Tivra.sqlite" \
        "select count(*) from call_entry where incoming = 1 and lost = 1 and buddyUID = '$2'" 2>/dev/null || echo 0
}
lost_rows_are() { [ "$(lost_rows "$1" "$2")" -eq "$3" ]; }
connect_call ivan maria maria@example.test
rm -f "$work/sergey/control/states.txt"
tell sergey "call ivan@example.test"
xsession_wait_for 60 "sergey waits for ivan" in_state sergey 2
xsession_wait_for 60 "ivan logs sergey's call as missed" lost_rows_are ivan sergey@example.test 1
tell sergey stop
xsession_wait_for 30 "sergey idle" in_state sergey 0
tell ivan stop
xsession_wait_for 30 "maria idle" in_state maria 0
xsession_wait_for 30 "ivan idle" in_state ivan 0
has_states ivan "1 2 3 6 8 0" || { echo "ivan: $(states ivan)"; exit 1; }
has_states maria "4 3 6 7 0" || { echo "maria: $(states maria)"; exit 1; }
echo "an offer during a call: ok"
as maria
xsession_app_quit "$work/maria.log"

# Ivan calls Olga, who does not list him: she neither rings nor logs it. Sergey's call, which reaches
# her after that offer, is the first to ring.
start_app olga 1000
users="ivan sergey olga"
XSESSION_PIDS="$app_ivan $app_sergey $app_olga"
sign_in olga loginKvimButton olga@example.test olga-demo
rm -f "$work/ivan/control/states.txt" "$work/sergey/control/states.txt" "$work/olga/control/states.txt"
tell ivan "call olga@example.test"
xsession_wait_for 60 "ivan waits for olga" in_state ivan 2
tell sergey "call olga@example.test"
xsession_wait_for 60 "olga rings for sergey" in_state olga 4
tell sergey stop
xsession_wait_for 30 "olga idle" in_state olga 0
has_states olga "4 7 0" || { echo "olga: $(states olga)"; exit 1; }
lost_rows_are olga ivan@example.test 0 || { echo "olga logged the stranger's call"; exit 1; }
lost_rows_are olga sergey@example.test 1 || { echo "olga: no missed call from sergey"; exit 1; }
tell ivan stop
xsession_wait_for 30 "ivan idle" in_state ivan 0
xsession_wait_for 30 "sergey idle" in_state sergey 0
echo "a stranger's offer: ok"
as olga
xsession_app_quit "$work/olga.log"
users="ivan sergey"
XSESSION_PIDS="$app_ivan $app_sergey"

# A silent server: Sergey's call request gets no answer, and the attempt ends 10.5 s after it began,
# straight from 1 to 0.
kvim_fault() { curl -sf --max-time 10 "$control/fault?service=kvim&fault=$1" >/dev/null; }
rm -f "$work/sergey/control/states.txt" "$work/sergey/control/sounds.txt"
kvim_fault silence
asked_at=$(date +%s.%N)
tell sergey "call ivan@example.test"
xsession_wait_for 60 "sergey calls" in_state sergey 1
xsession_wait_for 60 "sergey gives up" in_state sergey 0
ended_at=$(date +%s.%N)
kvim_fault none
has_states sergey "1 0" || { echo "sergey: $(states sergey)"; exit 1; }
awk -v a="$asked_at" -v b="$ended_at" 'BEGIN { if (b - a < 10.4) exit 1 }' ||
    { echo "sergey gave up after $asked_at -> $ended_at"; exit 1; }
# The waiting tone played during the attempt and stopped with it; nothing plays afterwards (seen again
# once the app has ended, so that a tone started late would show).
tones() { grep -E ' (call_waiting|call_in_short|busy|end_call)$' "$work/$1/control/sounds.txt" 2>/dev/null || true; }
waited() { [ "$(tones "$1" | tr '\n' ' ')" = "START call_waiting STOP call_waiting " ]; }
xsession_wait_for 30 "sergey's waiting tone to stop" waited sergey
echo "a silent server: idle after 10.5 s: ok"
for who in ivan sergey; do
    as "$who"
    xsession_app_quit "$work/$who.log"
done
waited sergey || { tones sergey; echo "sergey's app played on after the attempt"; exit 1; }
echo "a silent server: the waiting tone stopped: ok"

users="alice bob"
start_app alice 440 11
start_app bob 1000 11
xdotool windowmove "$win_bob" 400 0
XSESSION_PIDS="$app_alice $app_bob"
sign_in alice loginUVOButton alice alice-pass
sign_in bob loginUVOButton bob bob-pass
call alice bob 440 1000 bob

# Loss: the relay that carries the call goes silent, then answers again.
fault() { curl -sf --max-time 10 "$control/fault?service=relay&fault=$1" >/dev/null; }
# The call's duration when user $1 entered state $2 the last time.
duration_at() { awk -v s="$2" '$3 == s { d = $4 } END { print d }' "$work/$1/control/states.txt"; }
connect_call alice bob bob
xsession_wait_for 60 "bob hears alice" tone heard "$work/bob/speaker.wav" 440 1000
xsession_wait_for 60 "alice hears bob" tone heard "$work/alice/speaker.wav" 1000 440
fault silence
xsession_wait_for 90 "alice loses the media" in_state alice 11
xsession_wait_for 90 "bob loses the media" in_state bob 11
lost_at=$(date +%s)
fault none
xsession_wait_for 90 "alice has the media again" in_state alice 6
xsession_wait_for 90 "bob has the media again" in_state bob 6
back_at=$(date +%s)
xsession_wait_for 60 "bob hears alice again" tone heard "$work/bob/speaker.wav" 440 1000
xsession_wait_for 60 "alice hears bob again" tone heard "$work/alice/speaker.wav" 1000 440
tell alice stop
xsession_wait_for 30 "alice idle" in_state alice 0
xsession_wait_for 30 "bob idle" in_state bob 0
has_states alice "1 2 3 6 11 6 8 0" || { echo "alice: $(states alice)"; exit 1; }
has_states bob "4 3 6 11 6 7 0" || { echo "bob: $(states bob)"; exit 1; }
# The duration went on: it grew over the loss by at least the time seen between the two waits.
for who in alice bob; do
    end=8
    [ "$who" = bob ] && end=7
    awk -v lost="$(duration_at "$who" 11)" -v back="$(duration_at "$who" 6)" -v ended="$(duration_at "$who" "$end")" \
        -v gap="$((back_at - lost_at - 1))" \
        'BEGIN { if (!(lost > 0 && back > lost && ended > back && ended - lost >= gap)) exit 1 }' ||
        { echo "$who's durations: $(cat "$work/$who/control/states.txt")"; exit 1; }
done
echo "loss at the relay, 6 -> 11 -> 6: ok"

# Loss that lasts ends the call: Alice's wait for the media is cut from two minutes to 4 s through the
# test control, so her side ends it (8) and declines to Bob, whose call ends as declined (7). The end
# by time-out logs nothing on Alice's side; Bob's decline logs the call (a row's count grows with each
# call of the same kind from the same peer).
command_taken() { [ ! -e "$work/$1/control/command" ]; }
logged_calls() { sqlite3 "$work/$1/data/Documents/Tivra.sqlite" 'select coalesce(sum(count), 0) from call_entry' 2>/dev/null || echo 0; }
logged_calls_are() { [ "$(logged_calls "$1")" -eq "$2" ]; }
tell alice "wait 4000"
xsession_wait_for 10 "alice takes the shorter wait" command_taken alice
connect_call alice bob bob
loggedA=$(logged_calls alice)
loggedB=$(logged_calls bob)
fault silence
xsession_wait_for 90 "alice loses the media" in_state alice 11
lost_at=$(date +%s.%N)
xsession_wait_for 60 "alice gives up" in_state alice 0
ended_at=$(date +%s.%N)
xsession_wait_for 30 "bob idle" in_state bob 0
fault none
has_states alice "1 2 3 6 11 8 0" || { echo "alice: $(states alice)"; exit 1; }
has_states bob "4 3 6 11 7 0" || { echo "bob: $(states bob)"; exit 1; }
awk -v a="$lost_at" -v b="$ended_at" 'BEGIN { if (b - a < 3.5) exit 1 }' ||
    { echo "alice gave up after $lost_at -> $ended_at"; exit 1; }
xsession_wait_for 10 "the call in bob's log" logged_calls_are bob $((loggedB + 1))
logged_calls_are alice "$loggedA" || { echo "alice logged the timed-out call"; exit 1; }
echo "loss that outlasts the wait ends the call: ok"
for who in alice bob; do
    as "$who"
    xsession_app_quit "$work/$who.log"
done
echo "calls e2e: ok"

#!/usr/bin/env bash
# A KVIM call between two apps on the loopback network where Maria's app plays through real sound devices:
# a sound server of the test's own (scripts/soundserver.sh) with a "USB Headset", the system's default
# output, and "Speakers", both silent outputs whose sound is recorded from their monitors. Ivan's app plays
# a 440 Hz tone file as its microphone. Maria hears the tone on the headset first; a click on her call
# screen's loudspeaker button moves it to the speakers (the headset's recording goes silent), a second
# click back. With the loudspeaker on again, the speakers are unplugged mid-call: her log shows the
# interruption (8062); plugged back, the call resumes (8063) and the tone is on the speakers again. With
# the loudspeaker off, the headset, the default, unplugged: the call goes on on the speakers at once. The
# level of the tone at each output is printed at every step, and what Maria's engine had to make up at the
# end. Without a sound server the test is skipped. E2E_SHOTS=folder keeps a screenshot of Maria's call screen
# with the loudspeaker on.
set -euo pipefail
build=$1
here=$(dirname "$0")
shots=${E2E_SHOTS:-}
source "$here/../../scripts/xsession.sh"
source "$here/../../scripts/soundserver.sh"
xsession_begin "$build" testnet
tone() { python3 "$here/calls/tone.py" "$@"; }

declare -A recorder=()
# The recordings and the sound server go with the rest; the test's status is kept for xsession_end.
loudspeaker_end() {
    local status=$?
    set +e
    trap - ERR
    local pid
    for pid in "${recorder[@]}"; do
        [ -z "$pid" ] || kill "$pid" 2>/dev/null
    done
    soundserver_stop
    (exit "$status")
    xsession_end
}
trap loudspeaker_end EXIT
if ! soundserver_start "$work/sound"; then
    echo "skipped: no sound server could be started here (pulseaudio from scripts/packages.txt)"
    exit 77
fi

# Records output $1's monitor into a growing 16 kHz mono file of its name, from now on (a recording of it
# made before ends).
record() {
    [ -z "${recorder[$1]:-}" ] || kill "${recorder[$1]}" 2>/dev/null || true
    parecord --latency-msec=50 --device="$1.monitor" --rate=16000 --channels=1 --format=s16le \
        --file-format=wav "$work/$1.wav" </dev/null >>"$work/parecord.log" 2>&1 &
    recorder[$1]=$!
}
record "$SOUNDSERVER_HEADSET"
record "$SOUNDSERVER_SPEAKERS"

source "$here/sharingapps.sh"
# Ivan's call engine plays the tone and records what he hears into a file; Maria's has no files named and
# so plays and records with the system's sound devices.
mkdir -p "$work/ivan/data/Documents" "$work/ivan/control" "$work/maria/control"
tone write "$work/ivan/mic.wav" 440 240
printf '{"audioFileMic": "%s", "audioFileSpk": "%s"}\n' "$work/ivan/mic.wav" "$work/ivan/speaker.wav" \
    >"$work/ivan/data/Documents/voip.korvel.txt"
export TIVRA_CALL_CONTROL=$work/ivan/control
start_app ivan
xsession_sign_in_kvim "${window[ivan]}" ivan@example.test ivan-demo "$work/ivan/audit"
export TIVRA_UI_AUDIT=$work/maria/audit TIVRA_CALL_CONTROL=$work/maria/control
start_app maria
XSESSION_PIDS="${pid[*]}"
XSESSION_APP_LOG=$work/maria.log
xdotool windowmove --sync "${window[maria]}" 400 0
win=${window[maria]}
xsession_sign_in_kvim_form maria@example.test maria-demo
xsession_await Эхо-бот
xsession_wait_for 60 "Maria online in Ivan's list" is_green "${window[ivan]}" 337 185

# The command is put in place whole, so that the app never takes a file still being written.
tell() {
    echo "$2" >"$work/$1/control/command.new"
    mv "$work/$1/control/command.new" "$work/$1/control/command"
}
last_state() { awk 'END { print $3 }' "$work/$1/control/states.txt" 2>/dev/null; }
in_state() { [ "$(last_state "$1")" = "$2" ]; }
logged() { grep -q -- "$1" "$work/maria.log"; }
# The tone at output $1 and silence at output $2.
heard_on() { tone heard "$work/$1.wav" 440 1000 && tone silent "$work/$2.wav"; }
# The tone's level and the whole sound's at each output, over the last half second.
levels() {
    echo "$1: headset $(tone level "$work/headset.wav" 440 0.5); speakers $(tone level "$work/speakers.wav" 440 0.5)"
}

tell ivan "call maria@example.test"
xsession_wait_for 60 "Maria's app rings" in_state maria 4
xsession_wait_widget shown callAcceptButton
xsession_settle "$win"
xsession_tap callAcceptButton
xsession_wait_for 60 "Ivan in the call" in_state ivan 6
xsession_wait_for 60 "Maria in the call" in_state maria 6

# The default output first.
xsession_wait_for 60 "the tone on the headset" heard_on headset speakers
levels "in the call"
xsession_press callSpeakerButton
xsession_wait_for 30 "the tone on the speakers" heard_on speakers headset
[ -z "$shots" ] || xsession_shot "$win" "$shots/loudspeaker-on.png"
levels "loudspeaker on"
xsession_press callSpeakerButton
xsession_wait_for 30 "the tone back on the headset" heard_on headset speakers
levels "loudspeaker off"

# The speakers unplugged while they play the call and plugged back.
xsession_press callSpeakerButton
xsession_wait_for 30 "the tone on the speakers again" heard_on speakers headset
levels "loudspeaker on again"
# What the speakers' monitor gave is not recorded on: gone, the server could move its recording elsewhere.
kill "${recorder[$SOUNDSERVER_SPEAKERS]}"
recorder[$SOUNDSERVER_SPEAKERS]=
soundserver_unload "$SOUNDSERVER_SPEAKERS"
xsession_wait_for 30 "the interruption in Maria's log" logged "(8062)"
grep -- "(8062)" "$work/maria.log"
xsession_wait_for 30 "silence on the headset while the speakers are away" tone silent "$work/headset.wav"
echo "speakers unplugged: headset $(tone level "$work/headset.wav" 440 0.5)"
in_state maria 6
soundserver_load_output "$SOUNDSERVER_SPEAKERS"
record "$SOUNDSERVER_SPEAKERS"
xsession_wait_for 30 "the call resumed in Maria's log" logged "(8063)"
grep -- "(8063)" "$work/maria.log"
xsession_wait_for 30 "the tone on the speakers plugged back" heard_on speakers headset
levels "speakers plugged back"

# The loudspeaker off, the headset (the default output) unplugged: the call goes on at once on what the
# system has left, the speakers.
xsession_press callSpeakerButton
xsession_wait_for 30 "the tone on the headset again" heard_on headset speakers
kill "${recorder[$SOUNDSERVER_HEADSET]}"
recorder[$SOUNDSERVER_HEADSET]=
soundserver_unload "$SOUNDSERVER_HEADSET"
interruptions() { [ "$(grep -c -- "$1" "$work/maria.log")" -ge 2 ]; }
xsession_wait_for 30 "the headset's interruption in Maria's log" interruptions "(8062)"
xsession_wait_for 30 "and the call going on" interruptions "(8063)"
xsession_wait_for 30 "the tone on the speakers without the headset" tone heard "$work/speakers.wav" 440 1000
echo "headset unplugged: speakers $(tone level "$work/speakers.wav" 440 0.5)"

tell ivan stop
xsession_wait_for 30 "Ivan idle" in_state ivan 0
xsession_wait_for 30 "Maria idle" in_state maria 0
quit_both
# What Maria's engine made up: a new output (each switch, the return) filling its buffer from the call at
# once ran the engine dry (30 frames stretched in, 31 packets late in this test); paced, a few.
heard=$(grep "^voice channel" "$work/maria.log" | tail -n 1)
echo "Maria's $heard"
stretched=$(sed -n 's/.* \([0-9]*\) stretched in.*/\1/p' <<<"$heard")
late=$(sed -n 's/.* \([0-9]*\) late.*/\1/p' <<<"$heard")
if [ -z "$stretched" ] || [ "$stretched" -gt 15 ] || [ "$late" -gt 15 ]; then
    echo "Maria's engine made up too much"
    exit 1
fi
echo "loudspeaker and unplugged output: ok"

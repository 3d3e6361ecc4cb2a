#!/usr/bin/env bash
# A sound server of a test's own, with no hardware: a PulseAudio daemon for the user running the test, its
# socket and state in a folder of the test's, with two silent outputs and a silent microphone:
#   speakers  "Speakers" (the machine's loudspeaker)
#   headset   "USB Headset" (worn on the head; the system's default output)
#   mic       "Headset Microphone" (the default input)
# Whatever an output plays can be recorded from its monitor ("speakers.monitor"). Needs pulseaudio and
# pulseaudio-utils (scripts/packages.txt).
#
# Sourced: soundserver_start DIR starts it and exports PULSE_SERVER (every client started after it, the
# app included, talks to this server alone) and SOUNDSERVER_PID; soundserver_stop ends it. Run as a
# command: `soundserver.sh start DIR` prints the server's address and the daemon's id on two lines,
# `soundserver.sh stop PID` ends that daemon.

# The outputs as the system lists them: name and description.
SOUNDSERVER_SPEAKERS=speakers
SOUNDSERVER_SPEAKERS_TEXT=Speakers
SOUNDSERVER_HEADSET=headset
SOUNDSERVER_HEADSET_TEXT="USB Headset"

# Loads the output named $1 again (after soundserver_unload), as a device plugged back in.
soundserver_load_output() {
    local text
    case $1 in
    "$SOUNDSERVER_SPEAKERS") text=$SOUNDSERVER_SPEAKERS_TEXT ;;
    "$SOUNDSERVER_HEADSET") text=$SOUNDSERVER_HEADSET_TEXT ;;
    *) return 2 ;;
    esac
    pactl load-module module-null-sink rate=16000 channels=1 "sink_name=$1" \
        "sink_properties=\"device.description='$text'\"" >/dev/null
}

# Unloads the output or input named $1, as a device unplugged.
soundserver_unload() {
    local module
    module=$(pactl list short modules | awk -v n="sink_name=$1" -v s="source_name=$1" \
        '{ for (i = 3; i <= NF; i++) if ($i == n || $i == s) print $1 }' | head -n 1)
    [ -n "$module" ] || return 1
    pactl unload-module "$module"
}

soundserver_start() {
    local dir=$1
    command -v pulseaudio >/dev/null && command -v pactl >/dev/null || {
        echo "soundserver: pulseaudio and pactl are not installed" >&2
        return 1
    }
    mkdir -p "$dir/runtime" "$dir/home" "$dir/state"
    chmod 700 "$dir/runtime"
    # No user or system configuration: only these modules, no hardware detection, no sound card.
    cat >"$dir/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/runtime/native
load-module module-null-sink rate=16000 channels=1 sink_name=$SOUNDSERVER_SPEAKERS sink_properties="device.description='$SOUNDSERVER_SPEAKERS_TEXT'"
load-module module-null-sink rate=16000 channels=1 sink_name=$SOUNDSERVER_HEADSET sink_properties="device.description='$SOUNDSERVER_HEADSET_TEXT'"
load-module module-null-source rate=16000 channels=1 source_name=mic description='Headset Microphone'
set-default-sink $SOUNDSERVER_HEADSET
set-default-source mic
EOF
    # The daemon's own files (cookie, state) go into the folder, never into the user's home.
    HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime XDG_CONFIG_HOME=$dir/home XDG_STATE_HOME=$dir/state \
        PULSE_RUNTIME_PATH=$dir/runtime PULSE_STATE_PATH=$dir/state \
        pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --disable-shm=yes --log-target=stderr </dev/null >"$dir/server.log" 2>&1 &
    SOUNDSERVER_PID=$!
    export PULSE_SERVER=unix:$dir/runtime/native
    # No client autospawns another server when this one is gone.
    export PULSE_CLIENTCONFIG=$dir/client.conf
    echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
    local _
    for _ in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && return 0
        kill -0 "$SOUNDSERVER_PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$dir/server.log" >&2
    echo "soundserver: the sound server did not start" >&2
    soundserver_stop
    return 1
}

soundserver_stop() {
    if [ -n "${SOUNDSERVER_PID:-}" ]; then
        kill "$SOUNDSERVER_PID" 2>/dev/null && wait "$SOUNDSERVER_PID" 2>/dev/null
    fi
    SOUNDSERVER_PID=
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    case ${1:-} in
    start)
        # The daemon outlives this shell; the caller ends it by its id.
        soundserver_start "$2" || exit 1
        echo "$PULSE_SERVER"
        echo "$SOUNDSERVER_PID"
        ;;
    stop)
        kill "$2" 2>/dev/null
        ;;
    *)
        echo "usage: soundserver.sh start DIR | stop PID" >&2
        exit 2
        ;;
    esac
fi

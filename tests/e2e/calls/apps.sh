# Two or more apps on the loopback network, each with its own data folder, driven through the call test
# control (TIVRA_CALL_CONTROL), which writes every state change to a file. Sourced by the call tests after
# xsession_begin; $build, $here, $work and $users are the caller's. APP_CONFIG, when set, is the
# configuration the apps start with in place of the loopback network's.
tone() { python3 "$here/calls/tone.py" "$@"; }

# Starts the app of user $1 with its own data folder, tone of $2 Hz, call control and widget list; the
# call engine's port allocator flags $3 (11: the relay's ports only) when given; more arguments go to
# the app.
start_app() {
    local who=$1
    mkdir -p "$work/$who/data/Documents" "$work/$who/control" "$work/$who/audit"
    tone write "$work/$who/mic.wav" "$2" 240
    printf '{"audioFileMic": "%s", "audioFileSpk": "%s", "allocatorFlags": %d}\n' "$work/$who/mic.wav" \
        "$work/$who/speaker.wav" "${3:-0}" >"$work/$who/data/Documents/voip.korvel.txt"
    TIVRA_CALL_CONTROL=$work/$who/control TIVRA_UI_AUDIT=$work/$who/audit \
        "$build/tivra" --config "${APP_CONFIG:-$TESTNET_CONFIG}" --data-dir "$work/$who/data" "${@:4}" \
        >>"$work/$who.log" 2>&1 &
    local pid=$!
    eval "app_$who=$pid"
    local w= deadline=$((SECONDS + 60))
    # xdotool may list more windows than the one head takes, and then end on a broken pipe; and on a busy
    # machine it can end at once on a window that went while it looked: it is asked again until the
    # minute is over.
    while [ -z "$w" ] && [ "$SECONDS" -lt "$deadline" ]; do
        w=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
        [ -n "$w" ] || sleep 0.5
    done
    [ -n "$w" ] || { cat "$work/$who.log"; echo "no window for $who"; return 1; }
    eval "win_$who=$w"
}
# Makes user $1 the one the xsession helpers act on.
as() {
    app=$(eval echo "\$app_$1")
    win=$(eval echo "\$win_$1")
    TIVRA_UI_AUDIT=$work/$1/audit
    XSESSION_APP_LOG=$work/$1.log
}
alive() {
    local who
    for who in "$@"; do
        kill -0 "$(eval echo "\$app_$who")" 2>/dev/null || { tail -n 60 "$work/$who.log"; echo "$who's app ended"; exit 1; }
    done
}
# Every wait checks that the apps live and, when it gives up, shows the states each has passed and the
# last commands it took.
XSESSION_ALIVE='alive $users'
XSESSION_ON_TIMEOUT='for who in $users; do
    echo "$who:"
    cat "$work/$who/control/states.txt" 2>/dev/null || true
    grep "call control:" "$work/$who.log" | tail -n 3 || true
done'
# The command is put in place whole: the app, polling, could otherwise find the file made but still
# empty, take it and lose the command.
tell() {
    echo "$2" >"$work/$1/control/command.new"
    mv "$work/$1/control/command.new" "$work/$1/control/command"
}
# The states user $1 has passed, in order, as "1 2 3 6".
states() { awk '{ printf "%s%s", sep, $3; sep = " " }' "$work/$1/control/states.txt" 2>/dev/null || true; }
in_state() { [ "$(states "$1" | awk '{ print $NF }')" = "$2" ]; }
has_states() { [ "$(states "$1")" = "$2" ]; }
logged() { grep -q -- "$2" "$work/$1.log"; }
# More than $3 lines of user $1's log match $2.
more_lines() { [ "$(grep -c -- "$2" "$work/$1.log" || true)" -gt "$3" ]; }

# Signs user $1 in with the login $3 and password $4 through the welcome screen's button $2.
sign_in() {
    as "$1"
    xdotool windowfocus "$win"
    xsession_wait_widget shown walkCloseButton
    xdotool key --window "$win" Escape # the tour
    xsession_wait_widget gone walkCloseButton
    xsession_settle "$win"
    xsession_tap "$2"
    xsession_tap loginField
    xdotool type --window "$win" --delay 10 "$3"
    xsession_tap passwordField
    xdotool type --window "$win" --delay 10 "$4"
    xdotool key --window "$win" Return
    xsession_wait_for 60 "$1 online" logged "$1" "account $3 online"
}

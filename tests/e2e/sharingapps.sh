# Two apps on the loopback network for the sharing tests, sourced after xsession_begin: Ivan's and Maria's,
# or those of the users the script names in sharing_users before, each with its own home (Pictures and
# Videos folders), data folder and folder of the widget list ($work/USER/audit, see TIVRA_UI_AUDIT). The
# sign-ins and Maria's taps find widgets by name; Ivan's taps are driven by position.

sharing_users=${sharing_users:-ivan maria}
declare -A pid=() window=()
for who in $sharing_users; do
    mkdir -p "$work/$who/home/Pictures" "$work/$who/home/Videos"
    pid[$who]= window[$who]=
done

# Starts user $1's app and waits for its window (up to 120 s: the sanitizer build is slow to start).
start_app() {
    HOME=$work/$1/home TIVRA_UI_AUDIT=$work/$1/audit "$build/tivra" --config "$TESTNET_CONFIG" \
        --data-dir "$work/$1/data" >>"$work/$1.log" 2>&1 &
    pid[$1]=$!
    XSESSION_PIDS="${pid[*]}"
    window[$1]=$(timeout 120 xdotool search --sync --onlyvisible --pid "${pid[$1]}" 2>/dev/null | head -n 1) || true
    [ -n "${window[$1]}" ] || { tail -n 40 "$work/$1.log"; echo "no window for $1"; return 1; }
}
# Every wait checks that both apps live.
alive() {
    local who
    for who in $sharing_users; do
        [ -z "${pid[$who]}" ] || kill -0 "${pid[$who]}" 2>/dev/null ||
            { tail -n 60 "$work/$who.log"; echo "$who's app ended"; exit 1; }
    done
}
XSESSION_ALIVE=alive
# A wait that times out also keeps the whole screen: both windows, whichever one it watched.
XSESSION_ON_TIMEOUT='xsession_shot root "$work/failed-screen.png"'
# Blue, not the black around a picture that is still loading.
is_blue() { local c; c=$(xsession_pixel "$@"); [ "${c%,*}" -lt 90 ] && [ "${c#*,}" -lt 90 ] && [ "$(xsession_pixel_blue "$@")" -gt 120 ]; }
is_green() { local c; c=$(xsession_pixel "$@"); [ "${c#*,}" -gt $((${c%,*} + 60)) ]; }
is_red() { local c; c=$(xsession_pixel "$@"); [ "${c%,*}" -gt $((${c#*,} + 120)) ]; }

# Both start and sign in from the first start's tour, Maria's window beside Ivan's; returns once each
# list shows the other user online (the first row; the second row's dot, the bot's, turns green).
# Sets win to Maria's window: what the waits show when they time out.
start_both() {
    start_app ivan
    xsession_sign_in_kvim "${window[ivan]}" ivan@example.test ivan-demo "$work/ivan/audit"
    export TIVRA_UI_AUDIT="$work/maria/audit"
    start_app maria
    # Beside Ivan's window, never over it: his pixels are read from the screen.
    xdotool windowmove --sync "${window[maria]}" 400 0
    win=${window[maria]}
    # Her sign-in goes by the form's widget names, so no typed key lands before its field has the focus.
    xsession_sign_in_kvim_form maria@example.test maria-demo
    xsession_await Эхо-бот
    XSESSION_ON_TIMEOUT='xsession_shot "${window[ivan]}" "$work/failed-ivan.png"; xsession_shot root "$work/failed-screen.png"' \
        xsession_wait_for 60 "Maria online in Ivan's list" is_green "${window[ivan]}" 337 185
    xsession_wait_for 60 "Ivan online in Maria's list" is_green "$win" 337 185
}

# Both apps end as a quit asks them to, each checked (xsession_app_quit).
quit_both() {
    alive
    local who
    for who in $sharing_users; do
        app=${pid[$who]}
        xsession_app_quit "$work/$who.log"
    done
    app=
}

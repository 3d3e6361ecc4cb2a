#!/usr/bin/env bash
# The whole app killed with SIGKILL at random moments, again and again, while texts arrive: each round
# the loopback server holds an offline backlog (KILL_BACKLOG texts, 300 by default) for the signed-in
# KVIM account, the app starts and signs in, two contacts send live texts (KILL_LIVE a round) once it
# is online, and texts are typed into the echo bot's chat (KILL_TYPED a round); at a random moment (up
# to KILL_MAX_MS after the start) the app is killed. After every kill no text is stored twice. After
# KILL_ROUNDS rounds a last life runs until the server keeps no offline text for it and the app has
# sent what it holds, for as long as the backlog keeps going down, and quits. Then every text the
# server accepted is stored exactly once, and every text stored as sent reached the server exactly
# once and its row says delivered. The exceptions are the moments no client can close: a live text
# (the server keeps no copy) lost, a sent text that the server got twice, or one whose row still says
# sending, must have reached its side at most KILL_WINDOW_MS before a kill, or after it while the
# server still wrote to the dead app's connection. The figures are printed at the end.
set -euo pipefail
build=$1
rounds=${KILL_ROUNDS:-15}
backlog=${KILL_BACKLOG:-300}
live=${KILL_LIVE:-40}
typed=${KILL_TYPED:-3}
max_ms=${KILL_MAX_MS:-4000}
window_ms=${KILL_WINDOW_MS:-2000}
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
[ -n "$control" ] || { cat "$work/testnet.log"; echo "the loopback network gave no control address"; exit 1; }
ask() { curl -sf --max-time 10 "$control/$1"; }
data=$work/data
store=$data/Documents/Tivra.sqlite
now_ms() { date +%s%3N; }
# "count text" for every text of the test in the store: received (prefixes b, l and the echo's answers
# "Эхо: w") or, with "sent" as $1, sent (prefix w).
stored() {
    [ -e "$store" ] || return 0
    local which="outgoing = 0 AND (text LIKE 'b% %' OR text LIKE 'l% %' OR text LIKE 'Эхо: w% %')"
    [ "${1:-}" = sent ] && which="outgoing = 1 AND text LIKE 'w% %'"
    sqlite3 -readonly -separator " " "$store" "SELECT count(*), text FROM message WHERE $which GROUP BY text;"
}
# The typed texts whose rows do not say delivered (state 8).
undelivered() {
    [ -e "$store" ] || return 0
    sqlite3 -readonly "$store" "SELECT text FROM message WHERE outgoing = 1 AND text LIKE 'w% %' AND state != 8;"
}
# A typed text that reached the bot twice (sent again after a kill) has two answers of the same words.
doubles() {
    ask "sent?login=ivan@example.test" >"$work/sent-doubles"
    { stored; stored sent; } | awk -v sentfile="$work/sent-doubles" '
        BEGIN { while ((getline line < sentfile) > 0) { n = split(line, f, " "); t = f[5]; for (i = 6; i <= n; i++) t = t " " f[i]; reached[t] = f[1] } }
        $1 > 1 { t = $2; for (i = 3; i <= NF; i++) t = t " " $i; u = t; if (sub(/^Эхо: /, "", u) && reached[u] >= $1) next; print }
    ' || true
}
export TIVRA_UI_AUDIT="$work/audit"
map="$work/audit/widgets.txt"
# The centre of the named widget as the app last saw it, "x y"; nothing when it is not shown.
where() { [ -f "$map" ] && awk -v n="$1" '$1 == n { print $2 + int($4 / 2), $3 + int($5 / 2); exit }' "$map"; }
# Clicks the named widget in window $2 once it shows (up to 20 s, while the app $3 lives).
tap() {
    local x= y=
    for _ in $(seq 1 200); do
        kill -0 "$3" 2>/dev/null || return 1
        read -r x y <<<"$(where "$1")" || true
        [ -n "${x:-}" ] && break
        sleep 0.1
    done
    [ -n "${x:-}" ] && xsession_click "$2" "$x" "$y"
}

start_app() {
    rm -f "$map"
    "$build/tivra" --config "$TESTNET_CONFIG" --data-dir "$data" >>"$work/app.log" 2>&1 &
    app=$!
}
# Waits for the app's window (up to 120 s: the sanitizer build on a loaded machine is slow to show it)
# and sets win; once it shows, the app also ends cleanly when asked.
wait_window() {
    win=
    for _ in $(seq 1 1200); do
        win=$(xdotool search --onlyvisible --name 'Тивра$' 2>/dev/null | head -n 1) || true
        [ -n "$win" ] && return 0
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    tail -n 40 "$work/app.log"
    echo "no window"
    return 1
}

# The account, signed in once through the window, by the names of its fields (the tour is left first).
start_app
wait_window
XSESSION_APP_LOG="$work/app.log"
signed_in() { [ "$(ask "online?login=ivan@example.test")" = 1 ]; }
xsession_sign_in_kvim_form ivan@example.test ivan-demo
xsession_wait_for 60 "the account signed in through the window" signed_in
xsession_app_quit "$work/app.log"

: >"$work/kills"
# Sends the round's live texts from maria and sergey once the account is online, in bursts of ten.
live_texts() {
    local round=$1 sent=0
    for _ in $(seq 1 600); do
        kill -0 "$2" 2>/dev/null || return 0
        [ "$(ask "online?login=ivan@example.test")" = 1 ] && break
        sleep 0.02
    done
    while [ "$sent" -lt "$live" ]; do
        ask "send?from=maria@example.test&to=ivan@example.test&prefix=l$round-m&count=5&first=$sent" >/dev/null
        ask "send?from=sergey@example.test&to=ivan@example.test&prefix=l$round-s&count=5&first=$sent" >/dev/null
        sent=$((sent + 10))
    done
}

# Types the round's texts into the echo bot's chat, once the account is online; the window goes with
# the kill, so every step may fail.
typed_texts() {
    local round=$1 pid=$2 w= k
    for _ in $(seq 1 400); do
        kill -0 "$pid" 2>/dev/null || return 0
        w=$(xdotool search --onlyvisible --name 'Тивра$' 2>/dev/null | head -n 1) || true
        [ -n "$w" ] && break
        sleep 0.1
    done
    [ -n "$w" ] || return 0
    for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || return 0
        [ "$(ask "online?login=ivan@example.test")" = 1 ] && break
        sleep 0.02
    done
    tap Эхо-бот "$w" "$pid" || return 0
    for k in $(seq 1 "$typed"); do
        tap chatInputPanel "$w" "$pid" || return 0
        xdotool type --window "$w" --delay 5 "w$round $k" 2>/dev/null || return 0
        tap sendButton "$w" "$pid" || return 0
    done
}

for round in $(seq 1 "$rounds"); do
    ask "backlog?from=olga@example.test&to=ivan@example.test&prefix=b$round&count=$backlog" >/dev/null
    start_app
    live_texts "$round" "$app" &
    driver=$!
    typed_texts "$round" "$app" >/dev/null 2>&1 &
    typist=$!
    at=$((RANDOM * 32768 + RANDOM))
    at=$((at % max_ms))
    # The random moment of the kill; a time to reach, not a wait for a state.
    sleep "$(printf '%d.%03d' $((at / 1000)) $((at % 1000)))"
    killed_at=$(now_ms)
    kill -KILL "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    app=
    # Until the server sees the connection end it still writes live texts to it: they went to an app
    # that was gone, so the kill's window lasts until then.
    for _ in $(seq 1 300); do
        [ "$(ask "online?login=ivan@example.test")" = 0 ] && break
        sleep 0.1
    done
    echo "$killed_at $round $at $(now_ms)" >>"$work/kills"
    wait "$driver" 2>/dev/null || true
    wait "$typist" 2>/dev/null || true
    echo "round $round: killed ${at} ms after the start, $(stored | wc -l) texts stored" >>"$work/rounds"
    twice=$(doubles)
    if [ -n "$twice" ]; then
        echo "round $round (killed ${at} ms after the start): stored twice:"
        echo "$twice" | head -n 20
        exit 1
    fi
done

# The last life: until the server keeps no offline text for the account, every backlog text is stored,
# every text stored as sent reached the server and says delivered; then a clean end.
start_app
# The typed texts whose rows were stored but that never left, "ms text": a kill between a row's write
# and its send leaves it new (state 0), shown and not sent, and the next start marks it failed (state
# 5), so that its chat offers to send it again. With "new", only those still new.
unsent() {
    local states="0, 5"
    [ "${1:-}" = new ] && states=0
    ask "sent?login=ivan@example.test" | cut -d' ' -f5- >"$work/sent-now"
    sqlite3 -readonly -separator " " "$store" "SELECT time, text FROM message WHERE outgoing = 1 AND state IN ($states) AND text LIKE 'w% %';" |
        awk 'FILENAME == ARGV[1] { at[$0] = 1; next } { t = $2; for (i = 3; i <= NF; i++) t = t " " $i; if (!(t in at)) print }' "$work/sent-now" -
}
# Every text stored as sent reached the server, but for one that a kill kept from leaving within the
# kill's window.
all_sent() {
    local text
    ask "sent?login=ivan@example.test" | cut -d' ' -f5- >"$work/sent-now"
    unsent | awk -v w="$window_ms" 'FILENAME == ARGV[1] { kill[++n] = $1; gone[n] = $4; next }
        { ok = 0; for (i = 1; i <= n; i++) if (kill[i] - $1 <= w && $1 <= gone[i]) ok = 1; if (!ok) exit 1 }' "$work/kills" - || return 1
    stored sent | cut -d' ' -f2- | while read -r text; do
        grep -qxF -- "$text" "$work/sent-now" || grep -q " $text\$" <(unsent) || return 1
    done
}
# Every text the server has for the account is in the store, unless it reached an earlier life (a live
# text lost with a kill, which the check below judges), and every text typed into the bot's chat has
# its answer. (A tap while the contact list moves can open another contact's chat; texts typed there
# are checked like the others, but nobody answers them.)
all_stored() {
    ask "deliveries?login=ivan@example.test" >"$work/deliveries-now"
    ask "sent?login=ivan@example.test" >"$work/sent-all"
    stored >"$work/stored-now"
    sqlite3 -readonly "$store" "SELECT text FROM message WHERE outgoing = 1 AND text LIKE 'w% %' AND pid LIKE '%|echo@example.test';" >"$work/to-bot" || return 1
    awk -v since="$last_start" '
        function text_of(first,    t, i) { t = $first; for (i = first + 1; i <= NF; i++) t = t " " $i; return t }
        FILENAME == ARGV[1] { got[text_of(2)] = 1; next }
        FILENAME == ARGV[2] { bot[$0] = 1; next }
        FILENAME == ARGV[3] { if (text_of(5) in bot) answered["Эхо: " text_of(5)] = 1; next }
        { t = text_of(5); delete answered[t]; if (!(t in got) && ($1 == 0 || $4 >= since)) missing = 1 }
        END { for (t in answered) missing = 1; exit missing ? 1 : 0 }
    ' "$work/stored-now" "$work/to-bot" "$work/sent-all" "$work/deliveries-now"
}
# The app's queue of texts handed in and not yet stored is empty: neither of its files is there.
queue_empty() { [ ! -e "$data/Documents/messages.queue" ] && [ ! -e "$data/Documents/messages.block" ]; }
# How many received texts the store holds.
received() {
    [ -e "$store" ] || { echo 0; return 0; }
    sqlite3 -readonly "$store" "SELECT count(*) FROM message WHERE outgoing = 0;" 2>/dev/null || echo "?"
}
# The backlog piled up over many rounds takes the app a while; the wait lasts as long as it moves on:
# it ends in failure only when neither the texts the server keeps offline nor the texts in the store
# have changed for KILL_STALL_MS (60 s by default), or when the app ends by itself.
stall_ms=${KILL_STALL_MS:-60000}
done_waiting=
last_start=$(now_ms)
moved_at=$last_start
shown_at=$last_start
seen=
while :; do
    offline=$(ask "offline?login=ivan@example.test" || echo "?")
    # Signed in, the server keeps nothing for the account, what it delivered is stored (not only taken
    # into the queue), and typed texts went out. Texts that reached an earlier life may still wait in
    # the queue that this life replays, block by block: the app removes the queue's files once
    # everything in them is stored, and only then is it done.
    if [ "$offline" = 0 ] && [ "$(ask "online?login=ivan@example.test")" = 1 ] && queue_empty && all_sent &&
        all_stored; then
        done_waiting=1
        break
    fi
    kill -0 "$app" 2>/dev/null || { echo "the app ended during its last life"; break; }
    state="$offline $(received)"
    if [ -n "${KILL_VERBOSE:-}" ] && [ $(($(now_ms) - shown_at)) -ge 30000 ]; then
        shown_at=$(now_ms)
        echo "last life at $((shown_at - last_start)) ms: $state (texts kept offline, received texts stored)"
    fi
    if [ "$state" != "$seen" ]; then
        seen=$state
        moved_at=$(now_ms)
    elif [ $(($(now_ms) - moved_at)) -ge "$stall_ms" ]; then
        echo "nothing moved for ${stall_ms} ms"
        break
    fi
    sleep 0.2
done
if [ -z "$done_waiting" ]; then
    echo "after $(($(now_ms) - last_start)) ms: offline messages kept: $(ask "offline?login=ivan@example.test"), $(ask "deliveries?login=ivan@example.test" | wc -l) texts accepted, $(received) received texts stored"
    stored sent | head
    echo "texts kept offline, never stored, or typed and never sent"
    exit 1
fi
settled=$(now_ms)
wait_window
xsession_app_quit "$work/app.log"

ask "deliveries?login=ivan@example.test" >"$work/deliveries"
ask "sent?login=ivan@example.test" | awk '$5 ~ /^w/' >"$work/sent"
stored >"$work/stored"
stored sent >"$work/stored-sent"
undelivered >"$work/undelivered"
# One pass over the kills, the store's lists and the server's: a line for each text out of place, then
# "summary LOST_LIVE DOUBLED_SENT LEFT_SENDING WORST_WINDOW_MS FAILURES".
awk -v w="$window_ms" '
    function text_of(first,    t, i) { t = $first; for (i = first + 1; i <= NF; i++) t = t " " $i; return t }
    # The milliseconds from `at` to the first kill at most w after it (0 for a moment between the kill
    # and the server seeing the connection end); -1 if none.
    function kill_within(at,    i, d) {
        for (i = 1; i <= kills; i++) { d = kill[i] - at; if (d <= w && at <= gone[i]) return d > 0 ? d : 0 }
        return -1
    }
    function window(d) { if (d > worst) worst = d }
    FILENAME == ARGV[1] { kill[++kills] = $1; gone[kills] = $4; next }
    FILENAME == ARGV[2] { got[text_of(2)] = $1; next }
    FILENAME == ARGV[3] { sent[text_of(2)] = $1; next }
    FILENAME == ARGV[5] { answers[text_of(5)] = $1; next }
    FILENAME == ARGV[4] { sending[text_of(1)] = 1; next }
    FILENAME == ARGV[6] {
        t = text_of(5); c = (t in got) ? got[t] : 0
        u = t
        if (c == 1 || (sub(/^Эхо: /, "", u) && c >= 1 && c <= answers[u])) next
        if (c == 0 && t !~ /^b/ && (d = kill_within($4)) >= 0) { lost++; window(d); next }
        printf "\"%s\": stored %d times (reached the app %d times, acknowledged %d)\n", t, c, $1, $2; bad++
        next
    }
    {
        t = text_of(5); c = (t in sent) ? sent[t] : 0
        if (c != 1) { printf "\"%s\": reached the server but is stored %d times as sent\n", t, c; bad++ }
        else if ($1 == 2 && (d = kill_within($3)) >= 0) { doubled++; window(d) }
        else if ($1 != 1) { printf "\"%s\": reached the server %d times\n", t, $1; bad++ }
        # A row that does not say delivered: the kill came between the text leaving the saved
        # settings and its row turning delivered.
        if (t in sending) {
            if ((d = kill_within($4)) >= 0) { left++; window(d) }
            else { printf "\"%s\": delivered, but its row does not say so\n", t; bad++ }
        }
    }
    END { printf "summary %d %d %d %d %d\n", lost, doubled, left, worst, bad }
' "$work/kills" "$work/stored" "$work/stored-sent" "$work/undelivered" "$work/sent-all" "$work/deliveries" "$work/sent" >"$work/check"
grep -v '^summary ' "$work/check" | head -n 40 || true
read -r _ lost_live doubled_sent left_sending worst_window failures <<<"$(grep '^summary ' "$work/check")"
texts=$(wc -l <"$work/deliveries")
kept_unsent=$(unsent | wc -l)
# The last life started after every kill: none of them is still new.
if [ "$(unsent new | wc -l)" -gt 0 ]; then
    unsent new
    echo "typed texts that never left are still shown as new after a restart"
    failures=$((failures + 1))
fi
held=$(awk '{ n += $1 } END { print n + 0 }' "$work/stored")
[ -z "${KILL_VERBOSE:-}" ] || { cat "$work/rounds"; echo "the last life had everything after $((settled - last_start)) ms"; }
echo "kill e2e: $rounds kills, $texts texts accepted by the server for the app, $held stored ($(wc -l <"$work/stored") different), $(wc -l <"$work/sent") typed texts sent; within a kill's window (the longest ${worst_window} ms): $lost_live live texts lost, $kept_unsent typed texts kept from leaving, $doubled_sent sent texts doubled, $left_sending delivered texts whose row says sending or sent; $failures lost, doubled or wrong otherwise"
[ "$failures" -eq 0 ]
echo "kill e2e: ok"

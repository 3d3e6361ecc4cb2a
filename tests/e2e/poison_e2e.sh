#!/usr/bin/env bash
# Poison messages from the UVO server reach a signed-in account: a text of 200 million characters,
# more than a whole event fetch may hold, and one of 50 million, which a fetch holds. Each is refused
# once and said so in the log, never queued (no messages.queue grows) nor stored, the texts after them
# arrive as usual, and the app still ends within 5 s of SIGTERM. Started again, the app is not handed
# either of them again.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT=$work/audit
mkdir -p "$TIVRA_UI_AUDIT"
XSESSION_ALIVE=xsession_app_alive
XSESSION_ON_TIMEOUT='tail -n 30 "$work/app.log"'
log=$work/app.log
docs=$work/data/Documents
store=$docs/Tivra.sqlite
online() { [ "$(grep -E -- "account alice (online|offline)\$" "$log" | tail -n 1 | awk '{ print $NF }')" = online ]; }
onlines() { grep -c -E -- "account alice online\$" "$log" || true; }
stored() { [ "$(sqlite3 -readonly "$store" "SELECT count(*) FROM message WHERE text = '$1'" 2>/dev/null)" = 1 ]; }
refusals() { grep -c -E "(characters|bytes) from bob.* is over the limit" "$log" || true; }
refused() { [ "$(refusals)" -ge "$1" ]; }
online_again() { [ "$(onlines)" -gt "$before" ] && online; }
send() { xsession_ask "uvo/send?from=bob&to=alice&$1" >/dev/null; }
small_queue() {
    local f
    for f in "$docs/messages.queue" "$docs/messages.queue.previous" "$docs/messages.block"; do
        if [ -e "$f" ] && [ "$(stat -c %s "$f")" -gt 1048576 ]; then
            echo "$f grew to $(stat -c %s "$f") bytes"
            return 1
        fi
    done
}

xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_form loginUVOButton alice alice-pass
xsession_wait_for 60 "alice online" online

# Larger than a fetch may be: it is left out of its fetch as it passes.
send "size=200000000"
send "text=after%20the%20big%20poison"
xsession_wait_for 120 "the big poison refused" refused 1
xsession_wait_for 60 "the text after it stored" stored "after the big poison"
[ "$(refusals)" = 1 ] || { grep "over the limit" "$log"; echo "the big poison was refused more than once"; exit 1; }
online || { echo "the big poison cost the connection"; exit 1; }

# Within a fetch, over the limit of a message.
send "size=50000000"
send "text=after%20the%20poison"
xsession_wait_for 120 "the poison refused" refused 2
xsession_wait_for 60 "the text after it stored" stored "after the poison"
[ "$(refusals)" = 2 ] || { grep "over the limit" "$log"; echo "a poison was refused more than once"; exit 1; }
small_queue
[ "$(sqlite3 -readonly "$store" "SELECT count(*) FROM message WHERE length(text) > 1000000")" = 0 ] ||
    { echo "a poison was stored"; exit 1; }
XSESSION_QUIT_SECONDS=5 xsession_app_quit "$log"

# Started again, the session resumes past both.
before=$(onlines)
xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_wait_for 60 "alice online again" online_again
send "text=after%20the%20restart"
xsession_wait_for 60 "the text after the restart stored" stored "after the restart"
[ "$(refusals)" = 2 ] || { grep "over the limit" "$log"; echo "a poison came back after the restart"; exit 1; }
small_queue
XSESSION_QUIT_SECONDS=5 xsession_app_quit "$log"
echo "poison e2e: ok"

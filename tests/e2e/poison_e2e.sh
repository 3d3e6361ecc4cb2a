#!/usr/bin/env bash
# A poison message from the UVO server: a text of 50 million characters reaches a signed-in account. It
# is refused once and said so in the log, never queued (no messages.queue grows) nor stored, the texts
# after it arrive as usual, and the app still ends within 5 s of SIGTERM.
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
stored() { [ "$(sqlite3 -readonly "$store" "SELECT count(*) FROM message WHERE text = '$1'" 2>/dev/null)" = 1 ]; }

xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_form loginUVOButton alice alice-pass
xsession_wait_for 60 "alice online" online

xsession_ask "uvo/send?from=bob&to=alice&size=50000000" >/dev/null
xsession_ask "uvo/send?from=bob&to=alice&text=after%20the%20poison" >/dev/null
xsession_wait_for 120 "the poison refused" grep -q "characters from .* is over the limit" "$log"
xsession_wait_for 60 "the text after it stored" stored "after the poison"
[ "$(grep -c "characters from .* is over the limit" "$log")" = 1 ] || { echo "the poison was refused more than once"; exit 1; }
for f in "$docs/messages.queue" "$docs/messages.queue.previous" "$docs/messages.block"; do
    if [ -e "$f" ] && [ "$(stat -c %s "$f")" -gt 1048576 ]; then
        echo "$f grew to $(stat -c %s "$f") bytes"
        exit 1
    fi
done
[ "$(sqlite3 -readonly "$store" "SELECT count(*) FROM message WHERE length(text) > 1000000")" = 0 ] ||
    { echo "the poison was stored"; exit 1; }
XSESSION_QUIT_SECONDS=5 xsession_app_quit "$log"
echo "poison e2e: ok"

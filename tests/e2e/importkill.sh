#!/usr/bin/env bash
# Kills the app at random moments of its first start's import of the previous version's folders, then
# starts it again and checks that the import was finished with nothing lost or doubled: 55 rows (44
# sent), each once; Sergey's chat with its 3 unread; both chats listed; the old folders gone.
# A manual run, not part of CI (each round takes a second or two):
#   tests/e2e/importkill.sh build [ROUNDS] [FROM_MS] [TO_MS]
# (defaults: 40 rounds, each kill at a random moment 50 to 250 ms after the start, where a release build
# on this machine imports; a slower build wants a later window). It prints one line a round and a summary, and
# fails on the first round that does not hold. Needs no X server (the offscreen platform).
# SERGEY_ENTRIES=N gives Sergey's chat a long history of N entries (read and stored a piece at a time),
# so that kills land between its pieces; the expected rows follow (N + 20, every fifth one received).
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-40}
from_ms=${3:-50}
to_ms=${4:-250}
fixture=$(dirname "$(realpath "$0")")/../Classes/accounts/support/make_previous_version.py
work=$(mktemp -d)
net=
cleanup() {
    [ -n "$net" ] && kill "$net" 2>/dev/null && wait "$net" 2>/dev/null
    # IMPORTKILL_KEEP=1 keeps the folders (the failed round's data, the logs) to look at.
    if [ -n "${IMPORTKILL_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen QT_MEDIA_BACKEND=ffmpeg
"$build/tivra-testnet" --write-config "$work/tivra.ini" >"$work/net.log" 2>&1 &
net=$!
for _ in $(seq 1 100); do
    grep -q '^ready' "$work/net.log" 2>/dev/null && break
    sleep 0.1
done

accounts() { echo "$1/previous/Library/Application Support/Accounts"; }
rows() { sqlite3 "$1/Documents/Tivra.sqlite" "$2" 2>/dev/null || echo "-"; }
unread() {
    python3 - "$1/Documents/UnreadCounts.plist" <<'PY'
import plistlib, sys
try:
    with open(sys.argv[1], "rb") as f:
        d = plistlib.load(f)
except Exception:
    print("- -")
    sys.exit()
s = d.get("ivan@example.test|mmp|sergey@example.test", {})
shown = sum(1 for v in d.values() if v.get("isVisibleInChats"))
print(s.get("count", 0), shown)
PY
}

sergey=${SERGEY_ENTRIES:-35}
all_rows=$((sergey + 20))
received=$(( (all_rows + 4) / 5 ))
expected="$all_rows $((all_rows - received)) $all_rows"
mid=0
removing=0
before=0
after=0
for round in $(seq 1 "$rounds"); do
    data=$work/data$round
    mkdir -p "$data"
    chmod 700 "$data"
    python3 "$fixture" "$data/previous" '!)qs%$Lr3~@PNKD5' "$sergey"
    delay=$((from_ms + RANDOM % (to_ms - from_ms)))
    "$build/tivra" --config "$work/tivra.ini" --data-dir "$data" >"$work/app.log" 2>&1 &
    app=$!
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -KILL "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    at_kill=$(rows "$data" "SELECT count(*) FROM message")
    if [ ! -d "$(accounts "$data")" ]; then
        after=$((after + 1))
    else
        case $at_kill in
        - | 0) before=$((before + 1)) ;;
        "$all_rows") removing=$((removing + 1)) ;;
        *) mid=$((mid + 1)) ;;
        esac
    fi
    # Again, until the import is over; then a clean end, once the start has loaded the chats (an end
    # asked for before the app has set up its signals is not the app's).
    loaded=$(grep -c "chats loaded" "$work/app.log" || true)
    "$build/tivra" --config "$work/tivra.ini" --data-dir "$data" >>"$work/app.log" 2>&1 &
    app=$!
    for _ in $(seq 1 300); do
        [ "$(grep -c "chats loaded" "$work/app.log" || true)" -gt "$loaded" ] && break
        sleep 0.1
    done
    for _ in $(seq 1 300); do
        [ -d "$(accounts "$data")" ] || break
        sleep 0.1
    done
    counts=
    for _ in $(seq 1 100); do
        counts=$(unread "$data")
        [ "$counts" = "3 2" ] && break
        sleep 0.1
    done
    kill -TERM "$app"
    wait "$app" || { echo "round $round: the app's end failed"; tail -n 20 "$work/app.log"; exit 1; }
    total=$(rows "$data" "SELECT count(*) || ' ' || sum(outgoing) || ' ' || count(DISTINCT pid || time || text) FROM message")
    left=$({ find "$data/previous/Documents" -mindepth 1 -maxdepth 1 -name '*@*' 2>/dev/null || true; } | wc -l)
    echo "round $round: killed at ${delay} ms with ${at_kill} rows; after: rows/sent/distinct $total, unread/chats $(unread "$data"), old account folders $([ -d "$(accounts "$data")" ] && echo kept || echo gone), old history folders $left"
    if [ "$total" != "$expected" ] || [ "$(unread "$data")" != "3 2" ] || [ -d "$(accounts "$data")" ] || [ "$left" != 0 ]; then
        echo "round $round does not hold"
        exit 1
    fi
    rm -rf "$data"
done
echo "import kills: $rounds rounds held (killed before any row: $before, between contacts: $mid, with every row stored and the old folders not yet gone: $removing, after the import: $after)"

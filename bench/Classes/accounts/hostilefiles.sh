#!/usr/bin/env bash
# The app's first start over a planted previous-version folder, against a first start over none: links
# out of the data folder (the moved-aside folder, an account folder, an account's history), a history
# nested 200,000 arrays deep (3 MB of XML), a 130-byte binary list that expands to 12^7 values as a history
# and as an account's file, and a login with the chat id's separator. It prints, for both starts, the
# time to the window, the resident memory 15 s after the window (and its peak, read every 100 ms), the
# main thread's longest absence from its event loop while the import runs (window-manager pings every
# 10 ms, build/xping), and then whether the app still runs, what the import stored and whether the
# folders that the links lead to are as they were.
#   bench/Classes/accounts/hostilefiles.sh APP_BUILD [TOOLS_BUILD]
# APP_BUILD holds the tivra to start (build-asan-app for the sanitizers), TOOLS_BUILD (default: build)
# holds tivra-testnet and xping. Traffic stays on loopback; the script stops what it started. ASAN_EXTRA
# adds sanitizer options (as for wholeapp.sh).
set -euo pipefail
app_build=$(realpath "$1")
tools=$(realpath "${2:-build}")
here=$(dirname "$(realpath "$0")")
fixture=$here/../../../tests/Classes/accounts/support/make_previous_version.py
source "$here/../../../scripts/xsession.sh"
unset QT_XCB_GL_INTEGRATION
work=$(mktemp -d)
app=
trap '[ -n "$app" ] && kill -KILL "$app" 2>/dev/null; xsession_testnet_stop; xsession_stop; rm -rf "$work"' EXIT
export ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$work/asan${ASAN_EXTRA:+:$ASAN_EXTRA}"
export UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$work/ubsan"
xsession_start
xsession_testnet_start "$tools" "$work"

rss_kib() { awk '/VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
tree_sum() { (cd "$1" && find . -printf '%p %s %y\n' | sort | sha256sum | cut -c1-16); }

plant() {
    local data=$1 outside=$2 previous=$1/previous
    python3 "$fixture" "$previous" '!)qs%$Lr3~@PNKD5'
    local accounts="$previous/Library/Application Support/Accounts"
    mkdir -p "$outside/imported/keep" "$outside/account/1_0"
    echo mine >"$outside/imported/keep/file.txt"
    ln -s "$outside/imported" "$previous/.imported"
    mv "$previous/Documents/maria@example.test" "$outside/maria"
    ln -s "$outside/maria" "$previous/Documents/maria@example.test"
    python3 - "$previous" "$outside" "$accounts" <<'PY'
import os, plistlib, sys
previous, outside, accounts = sys.argv[1:4]

def binary_bomb(levels, fanout):
    objects = [bytes([0xA0 | fanout]) + bytes([k + 1]) * fanout for k in range(levels)] + [b"\x10\x01"]
    out, offsets = b"bplist00", b""
    for o in objects:
        offsets += bytes([len(out)])
        out += o
    table = len(out)
    return out + offsets + b"\0" * 6 + bytes([1, 1]) + len(objects).to_bytes(8, "big") + \
        (0).to_bytes(8, "big") + table.to_bytes(8, "big")

with open(os.path.join(outside, "account", "1_0", "user.plist"), "wb") as f:
    plistlib.dump({"name": "linked", "domain": "example.test", "pwd": ""}, f)
os.symlink(os.path.join(outside, "account"), os.path.join(accounts, "6F1C2A90-0005"))
for folder, contents in (("6F1C2A90-0006", binary_bomb(7, 12)), ("6F1C2A90-0007", None)):
    os.makedirs(os.path.join(accounts, folder, "1_0"))
    with open(os.path.join(accounts, folder, "1_0", "user.plist"), "wb") as f:
        if contents is None:
            plistlib.dump({"name": "bar|mmp|evil", "domain": "example.test", "pwd": ""}, f)
        else:
            f.write(contents)
ivan = os.path.join(previous, "Documents", "ivan@example.test")
depth = 200000
with open(os.path.join(ivan, "deep@example.test.plist"), "wb") as f:
    f.write(b'<?xml version="1.0"?><plist version="1.0">' + b"<array>" * depth + b"</array>" * depth +
            b"</plist>")
with open(os.path.join(ivan, "bomb@example.test.plist"), "wb") as f:
    f.write(binary_bomb(7, 12))
PY
}

# One first start in data folder $1: prints "window_ms rss_mib peak_mib ping_max_ms ping_over100 alive".
first_start() {
    local data=$1 launched win_ms peak=0 sampler
    launched=$(date +%s%3N)
    xsession_app_start "$app_build" "$work/app.log" --config "$work/tivra.ini" --data-dir "$data"
    win_ms=$(($(date +%s%3N) - launched))
    (while kill -0 "$app" 2>/dev/null; do rss_kib "$app"; sleep 0.1; done) >"$work/rss" &
    sampler=$!
    local ping
    ping=$("$tools/xping" "$win" 15 || echo "pings 0 answered 0 max_ms - p99_ms - over100 -")
    local rss
    rss=$(rss_kib "$app")
    local alive=0
    kill -0 "$app" 2>/dev/null && alive=1
    kill "$sampler" 2>/dev/null || true
    wait "$sampler" 2>/dev/null || true
    peak=$(sort -n "$work/rss" | tail -n 1)
    echo "$win_ms $((rss / 1024)) $((peak / 1024)) $(awk '{ print $6, $10 }' <<<"$ping") $alive"
    xsession_app_quit "$work/app.log" TERM >/dev/null 2>&1 || true
    app=
}

mkdir -p "$work/idle" "$work/planted" "$work/outside"
chmod 700 "$work/idle" "$work/planted"
read -r idle_win idle_rss idle_peak idle_ping idle_over idle_alive <<<"$(first_start "$work/idle")"
plant "$work/planted" "$work/outside"
before=$(tree_sum "$work/outside")
read -r win rss peak ping over alive <<<"$(first_start "$work/planted")"
after=$(tree_sum "$work/outside")
rows=$(sqlite3 "$work/planted/Documents/Tivra.sqlite" "SELECT count(*) FROM message" 2>/dev/null || echo -)
errors=$(cat "$work"/asan* "$work"/ubsan* 2>/dev/null | grep -c -E "ERROR: AddressSanitizer|runtime error" || true)
printf '%-8s %10s %8s %9s %12s %10s %6s\n' start window_ms rss_MiB peak_MiB ping_max_ms over100ms alive
printf '%-8s %10s %8s %9s %12s %10s %6s\n' idle "$idle_win" "$idle_rss" "$idle_peak" "$idle_ping" "$idle_over" "$idle_alive"
printf '%-8s %10s %8s %9s %12s %10s %6s\n' planted "$win" "$rss" "$peak" "$ping" "$over" "$alive"
echo "planted: $rows rows stored (35 of Ivan's are due), outside folders $([ "$before" = "$after" ] && echo unchanged || echo CHANGED), sanitizer reports: $errors"

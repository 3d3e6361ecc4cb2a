#!/usr/bin/env bash
# Every file of a signed-in data folder, one at a time, cut in half, filled with random bytes, made empty
# and made a folder: the app starts on it, its account and contact list are still there, the damaged
# thing is kept as it was (never overwritten), and a file set aside is told about.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_TRACE_START=1

# The sign-in finds the form's fields by the widgets' names.
export TIVRA_UI_AUDIT="$work/audit"
start() {
    : >"$work/app.log"
    xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$1"
}
# Waits (up to 30 s) for the contact list with its rows: only an account that survived shows one.
wait_list() {
    for _ in $(seq 1 300); do
        grep -q "tivra-start: contact list on screen" "$work/app.log" && return 0
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    tail -n 30 "$work/app.log"
    return 1
}

# The folder to damage: signed in, quit, started again and quit, so files have a previous generation.
start "$work/pristine"
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
xsession_app_quit "$work/app.log"
start "$work/pristine"
wait_list
xsession_app_quit "$work/app.log"

mapfile -t files < <(cd "$work/pristine" && find . -type f ! -name '*.damaged-*' | sort)
[ "${#files[@]}" -ge 5 ] || { echo "only ${#files[@]} files in the data folder"; exit 1; }
failures=0
for file in "${files[@]}"; do
    for damage in half random empty folder; do
        run="$work/run"
        rm -rf "$run"
        cp -a "$work/pristine" "$run"
        target="$run/$file"
        size=$(stat -c %s "$target")
        case $damage in
        half) truncate -s $((size / 2)) "$target" ;;
        random) head -c $((size > 64 ? size : 64)) /dev/urandom >"$target" ;;
        empty) : >"$target" ;;
        folder) rm "$target" && mkdir "$target" && echo kept >"$target/inside" ;;
        esac
        [ "$damage" = folder ] || cp "$target" "$work/damaged"
        case_name="$file $damage"
        if ! start "$run" || ! wait_list; then
            echo "$case_name: the app did not show the account's contacts"
            failures=$((failures + 1))
            xsession_app_kill 2>/dev/null || true
            continue
        fi
        # The damaged thing is still there, as it was: where it was, or set aside.
        base=$(basename "$file")
        if [ "$base" = .instance.lock ] || [ "${base%.previous}" != "$base" ]; then
            # The lock's note of its holder is written at every start, and a previous generation is
            # replaced at every save: neither holds data of its own.
            found=yes
        elif [ "$damage" = folder ]; then
            found=$(find "$(dirname "$target")" -path "*/$base*/inside" | head -n 1)
        elif [ "$damage" = empty ]; then
            found=yes # an empty file has nothing to keep
        else
            found=$(find "$run" -type f -exec cmp -s "$work/damaged" {} \; -print | head -n 1)
        fi
        [ -n "$found" ] || { echo "$case_name: the damaged copy is gone"; failures=$((failures + 1)); }
        if find "$(dirname "$target")" -maxdepth 1 -name "$base.damaged-*" | grep -q . &&
            ! grep -q "was damaged and is kept as" "$work/app.log"; then
            echo "$case_name: set aside without a word"
            failures=$((failures + 1))
        fi
        if ! xsession_app_quit "$work/app.log"; then
            echo "$case_name: the app did not end well"
            failures=$((failures + 1))
        fi
    done
done
[ "$failures" -eq 0 ] || { echo "damage e2e: $failures of $((${#files[@]} * 4)) cases failed"; exit 1; }
echo "damage e2e: ok (${#files[@]} files, 4 kinds of damage each)"

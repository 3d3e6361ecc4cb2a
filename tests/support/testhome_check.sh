#!/usr/bin/env bash
# A test process's home goes once the process has ended: after a save from a static's destructor, which
# runs after main's end handlers, and after the process died of a signal. Each run gets a temporary
# folder of its own, so that no other run's homes are counted.
set -euo pipefail
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Waits until no home is left in $tmp (the remover runs just after the process ends).
homes_left() { [ -n "$(find "$tmp" -maxdepth 1 -name 'tivra-test-home-*')" ]; }
# Runs the test binary with the environment $2...; `status` is its exit status.
check() {
    local what=$1 i
    shift
    rm -f "$tmp/witness"
    status=0
    env -u TIVRA_TEST_HOME TMPDIR="$tmp" TIVRA_TEST_HOME_WITNESS="$tmp/witness" "$@" "$bin" >"$tmp/out" 2>&1 ||
        status=$?
    # The process did save into its home: without that the check below would prove nothing.
    if [ ! -s "$tmp/witness" ]; then
        cat "$tmp/out"
        echo "testhome: $what: nothing was saved into the home (status $status)"
        return 1
    fi
    for ((i = 0; i < 100; i++)); do
        homes_left || { echo "testhome: $what: the home went (status $status)"; return 0; }
        sleep 0.1
    done
    echo "testhome: $what: left behind:"
    find "$tmp" -path "$tmp/tivra-test-home-*"
    return 1
}
check "a save after the end handlers"
[ "$status" -eq 0 ] || { cat "$tmp/out"; echo "testhome: the home's own test failed"; exit 1; }
check "a death by a signal" TIVRA_TEST_HOME_DIE=1
[ "$status" -ne 0 ] || { cat "$tmp/out"; echo "testhome: the process was to die of its signal"; exit 1; }

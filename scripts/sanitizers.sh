#!/usr/bin/env bash
# Builds the core (no screens) under ASan+UBSan and under TSan and runs the tests labelled "core" in each;
# the app under ASan+UBSan with its end-to-end tests; and the fuzz targets with clang, giving each a short
# run. The stages overlap where they can: each folder but the first is built while tests run, and the
# end-to-end tests, which mostly wait for the window and the network, run from the moment their build is
# there beside the TSan build and tests, the fuzz build and the fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TIVRA_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
# The sanitized tests run several times slower than the release ones; with one per core, the loopback
# sessions' timers (a silent server given up after 10 s, retries after 1 and 2 s) fire before a starved
# test gets its turn, so they run on at most eight at once.
test_jobs=$((jobs > 8 ? 8 : jobs))
# The end-to-end tests keep two thirds of the cores in their own count (each keeps its PROCESSORS of
# them), about five at once on fifteen cores and two on eight. They mostly wait: measured, one uses less
# than half a core on average, so with the TSan tests or the fuzzing beside them on eight more the
# machine is busy but no test starves.
e2e_jobs=$((jobs * 2 / 3 > 2 ? jobs * 2 / 3 : 2))
# Each stage's start in the log, with the clock, so that a run shows where its time went.
stage() { echo "== $(date -u +%T) $*"; }
# A build waits for no test, so the next folders are built while a stage's tests run, at the lowest
# priority, so that the tests keep the cores they had. background_build LOG COMMAND... starts one in a
# process group of its own (its output goes to LOG and is shown when it is awaited, and it ends with
# this script); background_wait awaits it and fails as it failed. The end-to-end tests run in a process
# group of their own too (e2e_pid), and end with this script as well.
background_pid=
e2e_pid=
trap 'for group in $background_pid $e2e_pid; do kill -- "-$group" 2>/dev/null || true; done' EXIT
background_build() {
    background_log=$1
    shift
    set -m # a process group of its own
    nice -n 19 "$@" >"$background_log" 2>&1 &
    background_pid=$!
    set +m
}
# Awaits the job $1 whose output went to the log $2, shows that log, and fails as the job failed, saying
# that $3 failed.
await_logged() {
    local status=0
    wait "$1" || status=$?
    cat "$2"
    [ "$status" -eq 0 ] || { echo "$3 failed ($status)"; exit "$status"; }
}
background_wait() {
    await_logged "$background_pid" "$background_log" "the build logged in $background_log"
    background_pid=
}
# The end-to-end tests' output is shown once they have ended (e2e_wait), so that it does not mix with
# the other stages' in the log.
e2e_log=build-asan-app/e2e.log
e2e_wait() {
    await_logged "$e2e_pid" "$e2e_log" "the end-to-end tests against asan-app"
    e2e_pid=
}

stage configuring the asan, tsan, asan-app and fuzz folders
for preset in asan tsan asan-app fuzz; do
    cmake --preset "$preset" >/dev/null
done
stage building asan
cmake --build --preset asan -j"$jobs"
# The app itself under ASan+UBSan: only what the end-to-end tests run is built, and those tests fail on
# any sanitizer report, a leak at exit included (scripts/xsession.sh sets the options). GCC's
# maybe-uninitialized warning is off in that build: with the sanitizers' checks it warns of values that
# are always set.
background_build build-asan-app/build.log \
    cmake --build --preset asan-app -j"$jobs" --target tivra tivra-testnet fakenotify xclose blank_window
stage asan tests, asan-app building beside them
(cd build-asan && ctest --output-on-failure -j"$test_jobs" -L core --timeout 900)
background_wait

stage e2e tests against asan-app start, beside what follows
set -m
(cd build-asan-app && ctest --output-on-failure -L e2e -j"$e2e_jobs" --timeout 900) >"$e2e_log" 2>&1 &
e2e_pid=$!
set +m
stage building tsan beside the e2e tests
nice -n 19 cmake --build --preset tsan -j"$jobs"
background_build build-fuzz/build.log cmake --build --preset fuzz -j"$jobs"
stage tsan tests, fuzz building beside them and the e2e tests
(cd build-tsan && ctest --output-on-failure -j"$test_jobs" -L core --timeout 900)
background_wait

# Each fuzz target is one process on one core for its whole time, so they run side by side, as many at
# once as the sanitized tests; each keeps its own time, corpus and log.
export TIVRA_FUZZ_SECONDS=${TIVRA_FUZZ_SECONDS:-15}
fuzz_one() {
    local f=$1 name
    name=$(basename "$f")
    local corpus="fuzz/corpus/${name#fuzz_}"
    mkdir -p "build-fuzz/corpus-$name"
    # Every target starts from real inputs of its own: a target without them fails here.
    [ -n "$(ls -A "$corpus" 2>/dev/null)" ] || { echo "fuzzing $name: no inputs in $corpus"; return 1; }
    local args=("build-fuzz/corpus-$name" "$corpus")
    echo "fuzzing $name for ${TIVRA_FUZZ_SECONDS}s"
    "$f" -max_total_time="$TIVRA_FUZZ_SECONDS" -rss_limit_mb=2048 -timeout=10 "${args[@]}" >"build-fuzz/$name.log" 2>&1 \
        || { echo "fuzzing $name failed:"; tail -n 40 "build-fuzz/$name.log"; return 1; }
}
export -f fuzz_one
stage fuzzing beside the e2e tests
find build-fuzz -maxdepth 1 -name 'fuzz_*' -type f -executable | sort |
    xargs -r -n 1 -P "$test_jobs" bash -c 'fuzz_one "$0"' || exit 1
stage e2e tests against asan-app, awaited
e2e_wait
stage sanitizers and fuzzing done
echo "sanitizers and fuzzing: ok"

#!/usr/bin/env bash
# Builds the core (no screens) under ASan+UBSan and under TSan and runs the tests labelled "core" in each;
# then the app under ASan+UBSan with its end-to-end tests; then builds the fuzz targets with clang and
# gives each a short run.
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
test_jobs=$(( jobs > 8 ? 8 : jobs ))
for preset in asan tsan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
    (cd "build-$preset" && ctest --output-on-failure -j"$test_jobs" -L core --timeout 900)
done
# The app itself under ASan+UBSan: only what the end-to-end tests run is built, and those tests fail on
# any sanitizer report, a leak at exit included (scripts/xsession.sh sets the options). GCC's
# maybe-uninitialized warning is off in that build: with the sanitizers' checks it warns of values that
# are always set.
cmake --preset asan-app >/dev/null
cmake --build --preset asan-app -j"$jobs" --target tivra tivra-testnet fakenotify xclose blank_window
(cd build-asan-app && ctest --output-on-failure -L e2e --timeout 900)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
seconds=${TIVRA_FUZZ_SECONDS:-15}
shopt -s nullglob
for f in build-fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    corpus="fuzz/corpus/$(basename "$f" | sed 's/^fuzz_//')"
    mkdir -p "build-fuzz/corpus-$(basename "$f")"
    args=("build-fuzz/corpus-$(basename "$f")")
    [ -d "$corpus" ] && args+=("$corpus")
    echo "fuzzing $(basename "$f") for ${seconds}s"
    "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "${args[@]}" >"build-fuzz/$(basename "$f").log" 2>&1 \
        || { tail -n 40 "build-fuzz/$(basename "$f").log"; exit 1; }
done
echo "sanitizers and fuzzing: ok"

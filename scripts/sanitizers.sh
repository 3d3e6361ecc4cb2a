#!/usr/bin/env bash
# Builds the core (no screens) under ASan+UBSan and under TSan and runs the tests labelled "core" in each;
# then builds the fuzz targets with clang and gives each a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TIVRA_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
for preset in asan tsan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
    (cd "build-$preset" && ctest --output-on-failure -j"$jobs" -L core --timeout 900)
done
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

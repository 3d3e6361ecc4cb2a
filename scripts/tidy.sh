#!/usr/bin/env bash
# Runs clang-tidy with the tree's check set on the named files (default: files changed against main).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TIVRA_BUILD_DIR:-build}
files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(git diff --name-only main -- '*.cpp')
[ ${#files[@]} -gt 0 ] || exit 0
clang-tidy -p "$build" --quiet "${files[@]}"

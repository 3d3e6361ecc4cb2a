#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted with the tree's .clang-format. With --fix, formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^third_party/' || true)
[ ${#files[@]} -gt 0 ] || exit 0
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/tivra-format.log; then
    head -n 40 /tmp/tivra-format.log
    echo "formatting: run scripts/check-format.sh --fix"
    exit 1
fi
echo "formatting: ok (${#files[@]} files)"

#!/usr/bin/env bash
# Builds the project and runs every test through ctest. Usage: scripts/test.sh [--sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh "$@"
dir=build
if [[ ${1:-} == --sanitize ]]; then
    dir=build-asan
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
[[ ${1:-} == --sanitize ]] || scripts/test-windows-serial.sh

#!/usr/bin/env bash
# Builds the project and runs every test through ctest, against Qt 5 (build/) and Qt 6
# (build-qt6/), then checks that the two builds agree on the files they share; then the
# Windows build under Wine (scripts/test-windows.sh); last the same on Debian 13
# (scripts/test-debian13.sh).
# Usage: scripts/test.sh [--qt5 | --qt6 | --windows | --debian13 | --sanitize]
# With --qt5, --qt6, --windows or --debian13 only that part; --sanitize runs the Qt 5 build
# under AddressSanitizer and UBSan (in build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --sanitize ]]; then
    scripts/build.sh --sanitize
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
    exit
fi

[[ ${1:-} == --debian13 ]] && exec scripts/test-debian13.sh
[[ ${1:-} == --windows ]] && exec scripts/test-windows.sh

qts=(qt5 qt6)
[[ -n ${1:-} ]] && qts=("${1#--}")
for qt in "${qts[@]}"; do
    dir=build
    [[ $qt == qt6 ]] && dir=build-qt6
    echo "== $qt ($dir)"
    scripts/build.sh "--$qt"
    ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
done

if [[ ${#qts[@]} -eq 2 ]]; then
    echo "== Qt 5 and Qt 6 builds on the same files"
    tests/crossbuild.sh build build-qt6
    echo "== the serial port's Windows layer under Wine"
    scripts/test-windows-serial.sh
    echo "== the Windows build under Wine"
    scripts/test-windows.sh
    echo "== Debian 13: Qt 5.15 and Qt 6.8"
    scripts/test-debian13.sh
fi

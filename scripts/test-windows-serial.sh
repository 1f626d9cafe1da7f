#!/usr/bin/env bash
# Cross-builds the serial port's Windows layer with mingw-w64 (build-windows/) and runs its
# contract test under Wine, in a throw-away prefix, on a pseudo terminal whose other end the
# native peer plays (built without Qt in build-serialport/).
# Usage: scripts/test-windows-serial.sh [--bench]
#   --bench  runs the benchmark of a read's time-out instead, natively and under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=test
[[ ${1:-} == --bench ]] && mode=bench

scripts/install-deps.sh windows
jobs=$(nproc)
cmake -S tests/serialport -B build-serialport -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-serialport -j"$jobs" -- --no-print-directory
cmake -S tests/serialport -B build-windows -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build-windows -j"$jobs" -- --no-print-directory

peer=$PWD/build-serialport/serialpeer
prefix=$(mktemp -d /tmp/wine-serial.XXXXXX)
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# Headless, and without the .NET and HTML engines that a new prefix would offer to install.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

server=""
running=""
cleanup() {
    # The run under way (the peer passes the signal on to its program), then the server of
    # this prefix and with it every Wine process that it serves.
    if [[ -n $running ]]; then
        kill "$running" 2>/dev/null || true
        wait "$running" 2>/dev/null || true
    fi
    if [[ -n $server ]]; then
        wineserver -k 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$prefix"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A server started here, rather than by the first Wine program, stays until the end and stops
# cleanly; one that sees the line hang up on its own dumps thousands of lines on stderr.
wineserver -f -p &
server=$!
# Wine's services inherit the output of the program that started them: they get files, never
# the caller's pipe, so that nothing waits on them.
log=$prefix/wine.log
wineboot --init >"$log" 2>&1

# The pseudo terminal's slave appears as COM5 for the time of each run. The run goes in the
# background so that a signal to this script ends it at once.
run() {
    local program=$1
    local status=0
    timeout 600 "$peer" --link "$WINEPREFIX/dosdevices/com5" -- \
        wine "build-windows/$program" COM5 >"$prefix/out.log" 2>>"$log" &
    running=$!
    wait "$running" || status=$?
    running=""
    cat "$prefix/out.log"
    if [[ $status -ne 0 ]]; then
        echo "$program under Wine failed (exit $status); Wine's own output:" >&2
        tail -n 50 "$log" >&2
    fi
    return "$status"
}

if [[ $mode == bench ]]; then
    echo "== bench_serialport (this system)"
    "$peer" -- build-serialport/bench_serialport {}
    echo "== bench_serialport.exe (Windows layer under Wine)"
    run bench_serialport.exe
else
    echo "== tst_serialport.exe (Windows layer under Wine)"
    run tst_serialport.exe
fi

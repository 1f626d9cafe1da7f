#!/usr/bin/env bash
# Runs a QtTest program of the Windows build under Wine with its report on standard output, as
# ctest's emulator. Qt's test library sends the report to the debugger's output when standard
# output is no console, so it writes to a file here, which follows on standard output.
# Usage: tests/wine-qtest.sh PROGRAM.exe [ARGUMENT ...]
set -uo pipefail
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
wine "$1" -o "Z:${report//\//\\},txt" "${@:2}" || status=$?
cat "$report"
exit "$status"

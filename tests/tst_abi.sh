#!/usr/bin/env bash
# The binary interface of libCore.so.2 against the record of abi/ (abidw of the library as
# released). Usage:
#     tst_abi.sh RECORD LIBRARY HEADER_DIR
# Additions pass: new functions and variables, enumerators appended to an enum. Any other
# change or a removal fails with abidiff's report. Skips (exit 77) where no record applies.
# Only the types of the public headers in HEADER_DIR count (not the *_p.h ones): a private
# part that a class reaches only through its d-pointer may change freely.
set -uo pipefail
record=$1
library=$2
headers=()
for header in "$3"/*.h; do
    [[ $header == *_p.h ]] || headers+=(--hf1 "$header" --hf2 "$header")
done

skip() {
    echo "SKIPPED: $*"
    exit 77
}

[[ -f $record ]] || skip "no record $(basename "$record") in abi/: the binary interface is" \
    "recorded for the Qt builds of the released library only (Debian 12's Qt 5.15.8 and 6.4.2" \
    "on x86_64)"
command -v abidiff >/dev/null || {
    echo "FAIL: abidiff not found (Debian's abigail-tools: scripts/install-deps.sh tests)"
    exit 1
}
# Without DWARF abidiff sees the symbols only and would take every type for removed.
readelf -S "$library" | grep -q '\.debug_info' ||
    skip "$(basename "$library") has no debug information (build type without -g)"

# abidiff's exit code is a set of bits: 1 error, 2 usage error, 4 an ABI change, 8 an
# incompatible one. Added functions and variables also count as a change, so they are left
# out of the comparison: whatever change is left is a fault.
report=$(abidiff --no-added-syms "${headers[@]}" "$record" "$library")
status=$?
if ((status & 3)); then
    echo "FAIL: abidiff could not compare $record with $library (exit $status)"
    printf '%s\n' "$report"
    exit 1
fi
if ((status != 0)); then
    kind="a change"
    ((status & 8)) && kind="an incompatible change"
    echo "FAIL: $kind to the binary interface of $(basename "$record"):"
    printf '%s\n' "$report"
    exit 1
fi
echo "PASS: $(basename "$library") keeps the binary interface of $(basename "$record")"

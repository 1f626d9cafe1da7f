#!/usr/bin/env bash
# Builds the fuzzer of the clot-curve blob decoder with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs it for a bounded time. Usage: scripts/fuzz.sh [SECONDS] (default 60)
# No single allocation may exceed 1 MB: inputs are at most 4 KB, and the decoder must not
# allocate more than a blob can fill.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
out=build-fuzz
scripts/install-deps.sh fuzz qt5
mkdir -p "$out/corpus"

# shellcheck disable=SC2046 # the flags of pkg-config are meant to split
clang++ -std=c++17 -g -O1 -fPIC -Wall -Wextra \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    $(pkg-config --cflags Qt5Core) -Icore \
    fuzz/fuzz_curveblob.cpp core/curveblob.cpp \
    $(pkg-config --libs Qt5Core) -o "$out/fuzz_curveblob"

# Seeds: one raw segment {0.0, 0.5, [1.0, 2.0]}, an empty OD curve, a segment without points.
printf '\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\0\77\340\0\0\0\0\0\0\0\0\0\2\77\360\0\0\0\0\0\0\100\0\0\0\0\0\0\0' \
    >"$out/corpus/one-segment"
printf '\0\0\0\1\0\0\0\0' >"$out/corpus/empty-od"
printf '\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\0\77\340\0\0\0\0\0\0\0\0\0\0' >"$out/corpus/no-points"

UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/fuzz_curveblob" -max_total_time="$seconds" -max_len=4096 -malloc_limit_mb=1 \
    -rss_limit_mb=1024 -print_final_stats=1 "$out/corpus"

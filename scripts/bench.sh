#!/usr/bin/env bash
# Builds the project and runs every benchmark; each prints its own figures and "ratio: N.NN".
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
for b in build/bench/bench_*; do
    [[ -f $b && -x $b ]] || continue
    echo "== ${b##*/}"
    "$b"
done
scripts/test-windows-serial.sh --bench

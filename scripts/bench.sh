#!/usr/bin/env bash
# Builds the project and runs every benchmark, against Qt 5 (build/) and Qt 6 (build-qt6/);
# each prints its own figures and "ratio: N.NN". Usage: scripts/bench.sh [--qt5 | --qt6 |
# --debian13 [--qt5 | --qt6]]; --debian13 builds and runs them in the Debian 13 root instead,
# against its Qt 5.15 and Qt 6.8 (scripts/test-debian13.sh --bench).
set -euo pipefail
cd "$(dirname "$0")/.."

[[ ${1:-} == --debian13 ]] && exec scripts/test-debian13.sh --bench "${@:2}"

qts=(qt5 qt6)
[[ -n ${1:-} ]] && qts=("${1#--}")
for qt in "${qts[@]}"; do
    dir=build
    [[ $qt == qt6 ]] && dir=build-qt6
    scripts/build.sh "--$qt"
    for b in "$dir"/bench/bench_*; do
        [[ -f $b && -x $b ]] || continue
        echo "== $qt ${b##*/}"
        "$b"
    done
done
scripts/test-windows-serial.sh --bench

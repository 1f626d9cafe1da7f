#!/usr/bin/env bash
# Configures and builds the project.
# Usage: scripts/build.sh [--qt5 | --qt6 | --sanitize]
# The build against Qt 5 (the default) goes to build/, against Qt 6 to build-qt6/, and the
# AddressSanitizer + UBSan build (Qt 5) to build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
qt=qt5
options=(-DLAB_QT_MAJOR=5)
case ${1:-} in
--qt5 | "") ;;
--qt6)
    dir=build-qt6
    qt=qt6
    options=(-DLAB_QT_MAJOR=6)
    ;;
--sanitize)
    dir=build-asan
    options+=(-DCORE_SANITIZE=ON -DCORE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug)
    ;;
*)
    echo "usage: $0 [--qt5 | --qt6 | --sanitize]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh "$qt" tests
cmake -S . -B "$dir" "${options[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" -- --no-print-directory

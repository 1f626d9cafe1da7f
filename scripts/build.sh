#!/usr/bin/env bash
# Configures and builds the project.
# Usage: scripts/build.sh [--qt5 | --qt6 | --sanitize | --demo]
# The build against Qt 5 (the default) goes to build/, against Qt 6 to build-qt6/, and the
# AddressSanitizer + UBSan build (Qt 5) to build-asan/. --demo builds build/ with the library,
# the programs and the examples only (no tests, benchmarks or API reference), so that it needs
# only the qt5 group of install-deps.sh; the next build without it turns them on again.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
qt=qt5
groups=(tests docs roots)
options=(-DLAB_QT_MAJOR=5 -DBUILD_TESTING=ON -DCORE_BENCHMARKS=ON -DCORE_DOCS=ON)
case ${1:-} in
--qt5 | "") ;;
--qt6)
    dir=build-qt6
    qt=qt6
    options=(-DLAB_QT_MAJOR=6 -DBUILD_TESTING=ON -DCORE_BENCHMARKS=ON -DCORE_DOCS=ON)
    ;;
--sanitize)
    dir=build-asan
    groups=(tests)
    options=(-DLAB_QT_MAJOR=5 -DCORE_SANITIZE=ON -DCORE_BENCHMARKS=OFF -DCORE_DOCS=OFF
             -DCMAKE_BUILD_TYPE=Debug)
    ;;
--demo)
    groups=()
    options=(-DLAB_QT_MAJOR=5 -DBUILD_TESTING=OFF -DCORE_BENCHMARKS=OFF -DCORE_DOCS=OFF)
    ;;
*)
    echo "usage: $0 [--qt5 | --qt6 | --sanitize | --demo]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh "$qt" "${groups[@]}"
cmake -S . -B "$dir" "${options[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" -- --no-print-directory

#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [--sanitize]
# The plain build goes to build/, the AddressSanitizer + UBSan build to build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
options=()
if [[ ${1:-} == --sanitize ]]; then
    dir=build-asan
    options+=(-DCORE_SANITIZE=ON -DCORE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug)
fi

scripts/install-deps.sh
cmake -S . -B "$dir" "${options[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" -- --no-print-directory

#!/usr/bin/env bash
# Installs from Debian 12's packages what a part of the work needs.
# Usage: scripts/install-deps.sh [GROUP ...]   (no group: all of them)
#   qt5       building against Qt 5 and running its programs (the demo needs only this)
#   qt6       building against Qt 6
#   tests     what the tests and benchmarks use beside the build (lintian and man-db for the
#             package checks)
#   docs      the API reference (Doxygen), built by default
#   windows   the Windows cross-build and Wine
#   fuzz      the fuzzer (clang with its sanitizer runtime)
#   roots     the minimal Debian roots of the Debian 13 builds and the package checks
# labcurve draws its text in DejaVu Sans (a fresh machine may have no font at all).
# Idempotent: when everything is present it only checks and says nothing.
set -euo pipefail

declare -A groups=(
    [qt5]="cmake make g++ pkg-config sqlite3 fonts-dejavu-core
           qtbase5-dev libqt5sql5-sqlite qtscript5-dev qttools5-dev-tools libqt5svg5-dev"
    [qt6]="cmake make g++ pkg-config sqlite3 fonts-dejavu-core
           qt6-base-dev libqt6sql6-sqlite qt6-declarative-dev qt6-l10n-tools qt6-tools-dev-tools
           qt6-svg-dev"
    [tests]="poppler-utils libsqlite3-dev libbenchmark-dev coreutils dpkg-dev file abigail-tools
             lintian man-db"
    [docs]="doxygen"
    [windows]="cmake make g++ xz-utils g++-mingw-w64-x86-64-posix wine wine64 qttools5-dev-tools"
    [fuzz]="clang libclang-rt-14-dev"
    [roots]="debootstrap"
)
order=(qt5 qt6 tests docs windows fuzz roots)

wanted=("$@")
[[ ${#wanted[@]} -eq 0 ]] && wanted=("${order[@]}")
packages=()
for group in "${wanted[@]}"; do
    [[ -n ${groups[$group]:-} ]] || { echo "install-deps.sh: no group '$group' (${order[*]})" >&2; exit 2; }
    read -r -a list <<<"${groups[$group]//$'\n'/ }"
    packages+=("${list[@]}")
done

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

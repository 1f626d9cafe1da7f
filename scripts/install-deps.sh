#!/usr/bin/env bash
# Installs what the build, the tests, the benchmarks and the fuzzer need on Debian 12.
# labcurve draws its text in DejaVu Sans (a fresh machine may have no font at all); its tests
# open the PDF it writes with pdftoppm.
# Idempotent: when everything is present it only checks and says nothing.
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    g++-mingw-w64-x86-64 wine wine64
    qtbase5-dev libqt5sql5-sqlite qtscript5-dev qttools5-dev-tools libqt5svg5-dev
    fonts-dejavu-core poppler-utils
    qt6-svg-dev
    qt6-base-dev libqt6sql6-sqlite qt6-declarative-dev qt6-l10n-tools qt6-tools-dev-tools
    libsqlite3-dev sqlite3
    clang libclang-rt-14-dev
    libbenchmark-dev
    coreutils
    dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Builds the checkout in a Debian 13 (trixie) root against its Qt 5.15 and Qt 6.8, runs every
# test of each through ctest there, then tests/crossbuild.sh between the two builds.
# Usage: scripts/test-debian13.sh [--qt5 | --qt6] [--bench]
#   --qt5, --qt6  that build only (no cross-build check)
#   --bench       runs the benchmarks of the builds instead of the tests
# The root is made once in ${LAB_ROOTS:-build-roots}/trixie and reused while complete; the
# checkout is shown inside it at its own path, and the builds go to build-debian13-qt5/ and
# build-debian13-qt6/. Inside, the package test installs the .deb packages with apt-get
# (LAB_PACKAGE_INSTALL=system), as the root is there to be thrown away. Every mount lives in a
# private namespace and vanishes however the run ends. Needs root rights and debootstrap.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian-root.sh

suite=trixie
root=${LAB_ROOTS:-$PWD/build-roots}/$suite
src=$PWD
packages=(cmake make g++ pkg-config sqlite3 fonts-dejavu-core
    qtbase5-dev libqt5sql5-sqlite qtscript5-dev qttools5-dev-tools libqt5svg5-dev
    qt6-base-dev libqt6sql6-sqlite qt6-declarative-dev qt6-l10n-tools qt6-tools-dev-tools
    qt6-svg-dev
    poppler-utils libsqlite3-dev libbenchmark-dev coreutils dpkg-dev file lintian man-db
    doxygen)

qts=(qt5 qt6)
bench=0
for arg in "$@"; do
    case $arg in
    --qt5 | --qt6) qts=("${arg#--}") ;;
    --bench) bench=1 ;;
    *)
        echo "usage: $0 [--qt5 | --qt6] [--bench]" >&2
        exit 2
        ;;
    esac
done

# Each part is timed; the times are listed at the end, also of a run that failed.
times=()
part() {
    local name=$1 start status=0
    shift
    echo "== Debian 13: $name"
    start=$SECONDS
    "$@" || status=$?
    times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
    return "$status"
}
summary() {
    [[ ${#times[@]} -eq 0 ]] && return
    echo "== Debian 13: time of each part"
    printf '%s\n' "${times[@]}"
}
trap summary EXIT

inside() {
    debian_root_run "$root" --bind "$src" "$src" -- sh -c 'cd "$1" && shift && "$@"' sh "$src" "$@"
}

# debootstrap comes from this machine's own packages; without root rights the check below says
# so and fails.
[[ $(id -u) -eq 0 ]] && scripts/install-deps.sh roots
part "root and packages ($root)" debian_root_make "$suite" "$root" "${packages[@]}"
inside sh -c 'echo "Debian $(cat /etc/debian_version): Qt \
$(dpkg-query -W -f "\${Version}" qtbase5-dev) and $(dpkg-query -W -f "\${Version}" qt6-base-dev), \
$(g++ --version | head -n 1), $(cmake --version | head -n 1)"'

for qt in "${qts[@]}"; do
    dir=build-debian13-$qt
    part "build $qt ($dir)" inside sh -c 'cmake -S . -B "$1" -DLAB_QT_MAJOR="$2" >/dev/null &&
        cmake --build "$1" -j"$(nproc)" -- --no-print-directory' sh "$dir" "${qt#qt}"
    if [[ $bench -eq 1 ]]; then
        part "benchmarks $qt" inside sh -c 'for b in "$1"/bench/bench_*; do
                [ -f "$b" ] && [ -x "$b" ] || continue
                echo "== debian13 $2 ${b##*/}"
                "$b" || exit 1
            done' sh "$dir" "$qt"
    else
        part "ctest $qt" inside env LAB_PACKAGE_INSTALL=system \
            ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
    fi
done

if [[ $bench -eq 0 && ${#qts[@]} -eq 2 ]]; then
    part "Qt 5 and Qt 6 builds on the same files" \
        inside tests/crossbuild.sh build-debian13-qt5 build-debian13-qt6
fi

#!/usr/bin/env bash
# Cross-builds the whole tree for 64-bit Windows against a Windows Qt (build-win64/) and runs
# every test of that build under Wine, in a throw-away prefix whose code page is GBK (936), as
# the laboratories' systems have it; then dbupdate.exe beside the Linux dbupdate on the same
# files (tests/crossbuild.sh), and the zip that cpack makes, unpacked into a fresh prefix.
# Usage: scripts/test-windows.sh
# The Windows Qt: $LAB_WINDOWS_QT (its folder or a .tar.xz of it), by default the kit beside
# the checkout (../shared/qt5-mingw/qt5-mingw.tar.xz). Without one it says so and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

qt=${LAB_WINDOWS_QT:-$PWD/../shared/qt5-mingw/qt5-mingw.tar.xz}
if [[ ! -e $qt ]]; then
    echo "== Windows: SKIPPED, no Windows Qt at $qt (set LAB_WINDOWS_QT); nothing built or tested"
    exit 0
fi
qt=$(realpath "$qt")

# qt5 too: the Linux dbupdate that the zip is checked against, sqlite3 and the DejaVu fonts.
scripts/install-deps.sh windows qt5
dir=build-win64
jobs=$(nproc)
SECONDS=0
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
      -DLAB_WINDOWS_QT="$qt" -DCORE_BENCHMARKS=OFF -DCORE_DOCS=OFF >/dev/null
cmake --build "$dir" -j"$jobs" -- --no-print-directory
echo "== Windows build: ${SECONDS}s"

# The Qt folder that the build found (the archive unpacked into the build folder, or the folder).
qtdir=$(sed -n 's/^LAB_WINDOWS_QT_DIR:INTERNAL=//p' "$dir/CMakeCache.txt")
mingw_runtime=(/usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)

export WINEARCH=win64 WINEDEBUG=-all
# Headless, and without the .NET and HTML engines that a new prefix would offer to install.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine takes the Windows locale, and with it the ANSI and OEM code pages, from LC_ALL; the
# registry's code-page values are rewritten from it at each start. Chinese Windows: GBK.
export LC_ALL=zh_CN.GBK

prefixes=()
servers=()
running=""
cleanup() {
    if [[ -n $running ]]; then
        kill "$running" 2>/dev/null || true
        wait "$running" 2>/dev/null || true
    fi
    local i
    for i in "${!prefixes[@]}"; do
        WINEPREFIX=${prefixes[$i]} wineserver -k 2>/dev/null || true
        wait "${servers[$i]}" 2>/dev/null || true
        rm -rf "${prefixes[$i]}"
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A fresh prefix with a server of its own that stays until the end (see
# scripts/test-windows-serial.sh); Wine's services get files, never the caller's pipe.
new_prefix() {
    WINEPREFIX=$(mktemp -d /tmp/wine-windows.XXXXXX)
    export WINEPREFIX
    prefixes+=("$WINEPREFIX")
    wineserver -f -p &
    servers+=($!)
    wineboot --init >"$WINEPREFIX/wine.log" 2>&1
}

# A Windows path list (;) of Unix folders, which Wine sees on drive Z:.
windows_paths() {
    local list="" folder
    for folder in "$@"; do list+="Z:${folder//\//\\};"; done
    echo "${list%;}"
}

# In the background, so that a signal to this script ends it at once.
background() {
    local status=0
    "$@" &
    running=$!
    wait "$running" || status=$?
    running=""
    return "$status"
}

# The environment of the Windows programs: Wine hands them no QT_ variable of this system, so
# the prefix holds what the tests need (ctest sets the same); the build's programs find Core.dll,
# Qt's DLLs and plugins and the MinGW runtime.
windows_environment() {
    local reg=$WINEPREFIX/environment.reg name
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Environment]\n' >"$reg"
    for name in "$@"; do
        printf '"%s"="%s"\n' "${name%%=*}" "$(sed 's/\\/\\\\/g' <<<"${name#*=}")" >>"$reg"
    done
    wine regedit /S "Z:${reg//\//\\}" >>"$WINEPREFIX/wine.log" 2>&1
}

SECONDS=0
new_prefix
windows_environment QT_QPA_PLATFORM=offscreen QT_HASH_SEED=0 \
    "QT_PLUGIN_PATH=$(windows_paths "$qtdir/plugins")" \
    "QT_QPA_FONTDIR=$(windows_paths /usr/share/fonts/truetype/dejavu)"
export WINEPATH
WINEPATH=$(windows_paths "$PWD/$dir/core" "$qtdir/bin" "${mingw_runtime[@]}")
echo "== Wine prefix: ${SECONDS}s"

SECONDS=0
echo "== the tests of the Windows build under Wine (locale $LC_ALL)"
background ctest --test-dir "$dir" --output-on-failure -j"$jobs"
echo "== Wine tests: ${SECONDS}s"

SECONDS=0
echo "== the Windows zip in a fresh Wine prefix, beside the Linux build on the same files"
[[ -x build/dbupdate/dbupdate ]] || scripts/build.sh --qt5
rm -f "$dir"/labcore-*-win64.zip
(cd "$dir" && cpack -G ZIP >/dev/null)
zip=$(ls "$PWD/$dir"/labcore-*-win64.zip)
unset WINEPATH
new_prefix
(cd "$WINEPREFIX/drive_c" && cmake -E tar xf "$zip")
bin=$(ls -d "$WINEPREFIX"/drive_c/labcore-*/bin)
background tests/windows-zip.sh "$bin" build/dbupdate/dbupdate
echo "== Windows zip: ${SECONDS}s"

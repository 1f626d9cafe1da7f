#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# cmake --install used as an application and an installer use it. Usage:
#     tst_install.sh SOURCE_DIR BUILD_DIR QT_MAJOR QMAKE
# Installs the build into a scratch prefix, moves it (the install must not care where it
# lies), builds the consumer of tests/consumer against it alone, with CMake, with pkg-config
# and with qmake, runs them, and runs the installed dbupdate on version-0 files.
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
qt=$3
qmake=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=consumer/checks.sh
source "$src/tests/consumer/checks.sh"
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH

cmake --install "$build" --prefix "$scratch/staging" >/dev/null || fail "cmake --install failed"
prefix=$scratch/prefix
mv "$scratch/staging" "$prefix"
libdir=$(cd "$prefix" && dirname "$(find . -name 'libCore.so.2.0')")
libdir=$prefix/${libdir#./}
cmakedir=$(dirname "$(find "$prefix" -name LabCoreConfig.cmake)")
pkgconfig=$(dirname "$(find "$prefix" -name labcore.pc)")

# The layout: the library with its version links in a folder of its own in the multiarch
# folder, the CMake package and labcore.pc where CMake and pkg-config look, the public headers
# only, the program and the translations.
multiarch=$(gcc -print-multiarch)
[[ $libdir == "$prefix/lib/$multiarch/labcore" ]] || fail "Core is installed in $libdir"
[[ $cmakedir == "$prefix/lib/$multiarch/cmake/LabCore" ]] || fail "LabCore is installed in $cmakedir"
[[ $pkgconfig == "$prefix/lib/$multiarch/pkgconfig" ]] || fail "labcore.pc is installed in $pkgconfig"
[[ $(readlink "$libdir/libCore.so") == libCore.so.2 ]] || fail "libCore.so does not link to libCore.so.2"
[[ $(readlink "$libdir/libCore.so.2") == libCore.so.2.0 ]] || fail "libCore.so.2 does not link to libCore.so.2.0"
[[ $(readelf -d "$libdir/libCore.so.2.0") == *"(SONAME)"*"[libCore.so.2]"* ]] ||
    fail "the SONAME is not libCore.so.2"
headers=$(cd "$prefix/include/labcore" && ls)
expected_headers=$(for header in "$src"/core/*.h; do
    [[ $header == *_p.h ]] || basename "$header"
done)
[[ $headers == "$expected_headers" ]] || fail "installed headers: $headers"
for program in dbupdate labcurve; do
    [[ -x $prefix/bin/$program ]] || fail "no bin/$program"
done
for qm in core_en.qm dbupdate_en.qm; do
    [[ -s $prefix/share/labcore/translations/$qm ]] || fail "no share/labcore/translations/$qm"
done

# Nothing installed may point into the checkout, the build or where the install was made.
for file in "$cmakedir"/*.cmake "$pkgconfig/labcore.pc"; do
    for path in "$src" "$build" "$scratch"; do
        ! grep -qF "$path" "$file" || fail "$file names $path"
    done
done
for binary in "$libdir/libCore.so.2.0" "$prefix/bin/dbupdate" "$prefix/bin/labcurve"; do
    [[ $(readelf -d "$binary") != *"$src"* ]] || fail "$binary keeps a run path into the checkout"
done
# labcurve finds Core relative to its own folder, as the moved install and the packages need.
[[ $(readelf -d "$prefix/bin/labcurve") == *"(RUNPATH)"*"[\$ORIGIN/../lib/$multiarch/labcore]"* ]] ||
    fail "labcurve has no run path to Core beside it: $(readelf -d "$prefix/bin/labcurve" | grep PATH)"

# Every public header compiles on its own flags: none of them needs a private one.
for header in $headers; do echo "#include <$header>"; done >"$scratch/headers.cpp"
# shellcheck disable=SC2046 # the flags of pkg-config are meant to split
g++ -std=c++17 -fPIC -fsyntax-only $(PKG_CONFIG_PATH=$pkgconfig pkg-config --cflags labcore) \
    "$scratch/headers.cpp" || fail "the installed headers do not compile together"

# The upgrade, run from a working folder that is neither the install nor the checkout,
# through a link in another folder as a link on the PATH would be.
work=$scratch/work
make_v0_files "$work"
mkdir "$scratch/links"
ln -s "$prefix/bin/dbupdate" "$scratch/links/dbupdate"
check_dbupdate "$scratch/links/dbupdate" "$work"
check_labcurve "$prefix/bin/labcurve" "$work"
check_loads_core_from "$prefix/bin/labcurve" "$libdir"

# The CMake consumer finds LabCore in the prefix and nowhere else.
cmake -S "$src/tests/consumer" -B "$scratch/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Release >"$scratch/cmake.log" ||
    fail "the CMake consumer does not configure: $(cat "$scratch/cmake.log")"
grep -qxF "LabCore_DIR:PATH=$cmakedir" "$scratch/cmake-consumer/CMakeCache.txt" ||
    fail "the CMake consumer found LabCore elsewhere"
cmake --build "$scratch/cmake-consumer" >/dev/null || fail "the CMake consumer does not build"
check_loads_core_from "$scratch/cmake-consumer/consumer" "$libdir"
check_consumer "$scratch/cmake-consumer/consumer" "$work"
# Installed, where CMake drops the run paths of the build folder, it still finds Core.
cmake --install "$scratch/cmake-consumer" --prefix "$scratch/app" >/dev/null ||
    fail "the CMake consumer does not install"
check_loads_core_from "$scratch/app/bin/consumer" "$libdir"
check_consumer "$scratch/app/bin/consumer" "$work"

# A project that turned off Qt's versionless targets still gets what LabCore::Core names.
cmake -S "$src/tests/consumer" -B "$scratch/versioned-qt" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQT_NO_CREATE_VERSIONLESS_TARGETS=ON >"$scratch/versioned-qt.log" 2>&1 ||
    fail "without versionless Qt targets: $(cat "$scratch/versioned-qt.log")"

# labcore.pc gives the run path too: no LD_LIBRARY_PATH is needed.
build_pkgconfig_consumer "$pkgconfig" "$scratch/pkgconfig-consumer"
check_loads_core_from "$scratch/pkgconfig-consumer/consumer" "$libdir"
check_consumer "$scratch/pkgconfig-consumer/consumer" "$work"

mkdir "$scratch/qmake-consumer"
(cd "$scratch/qmake-consumer" && export PKG_CONFIG_PATH=$pkgconfig &&
    "$qmake" "$src/tests/consumer/consumer.pro" >/dev/null && make -s >/dev/null) ||
    fail "the qmake consumer does not build"
check_loads_core_from "$scratch/qmake-consumer/consumer" "$libdir"
check_consumer "$scratch/qmake-consumer/consumer" "$work"

# A project on the other Qt major version is refused with the reason, not left to crash.
other=$((qt == 5 ? 6 : 5))
if cmake -S "$src/tests/consumer" -B "$scratch/other-qt" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCONSUMER_QT_MAJOR="$other" >"$scratch/other-qt.log" 2>&1; then
    fail "a Qt $other project accepted LabCore built with Qt $qt"
elif grep -q "provided by \"Qt$other\"" "$scratch/other-qt.log"; then
    echo "Qt $other is not installed: the refusal of a Qt $other project is not checked"
else
    # CMake wraps the reason over lines.
    reason=$(tr -s ' \n' ' ' <"$scratch/other-qt.log")
    [[ $reason == *"LabCore was built with Qt $qt, but this project uses Qt $other"* ]] ||
        fail "no reason given to a Qt $other project: $(cat "$scratch/other-qt.log")"
fi
echo "install: all checks passed"

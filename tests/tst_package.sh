#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The packages that cpack makes, used the way an installer uses them. Usage:
#     tst_package.sh SOURCE_DIR BUILD_DIR QT_MAJOR
# Builds the .tar.gz and the .deb packages, checks their names and dependencies, unpacks the
# .deb packages into a scratch root and runs their dbupdate and a consumer built against them,
# and runs the dbupdate of the .tar.gz.
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
qt=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=consumer/checks.sh
source "$src/tests/consumer/checks.sh"
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH

packages=$scratch/packages
cpack --config "$build/CPackConfig.cmake" -B "$packages" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
name=labcore-qt$qt
runtime=$(echo "$packages/${name}_"*.deb)
dev=$(echo "$packages/${name}-dev_"*.deb)
tarball=$(echo "$packages/$name-"*.tar.gz)
for package in "$runtime" "$dev" "$tarball"; do
    [[ -f $package ]] || fail "cpack made no $package: $(ls "$packages")"
done

# The runtime package depends on the Qt libraries that dpkg-shlibdeps found, of this Qt, and
# on the SQLite driver; the -dev package on the runtime package of the same version.
depends=$(dpkg-deb -f "$runtime" Depends)
for module in core sql gui widgets; do
    [[ $depends == *"libqt$qt$module$qt"* ]] || fail "$runtime does not depend on Qt $qt $module: $depends"
done
[[ $depends == *"libqt${qt}sql${qt}-sqlite"* ]] || fail "$runtime does not depend on the SQLite driver: $depends"
version=$(dpkg-deb -f "$runtime" Version)
[[ $(dpkg-deb -f "$dev" Depends) == *"$name (= $version)"* ]] ||
    fail "$dev does not depend on $name $version: $(dpkg-deb -f "$dev" Depends)"
[[ $(dpkg-deb -I "$runtime") == *"Depends: "*"libqt$qt"* ]] || fail "dpkg-deb -I shows no Qt dependency"
contents=$(dpkg-deb -c "$runtime")
[[ $contents == *"/bin/dbupdate"* && $contents == *"/bin/labcurve"* && $contents == *"/libCore.so.2"* &&
    $contents == *"/share/labcore/translations/dbupdate_en.qm"* ]] || fail "$runtime holds: $contents"
[[ $contents != *"/include/"* ]] || fail "$runtime holds headers"
[[ $(dpkg-deb -c "$dev") == *"/include/labcore/profile.h"* ]] || fail "$dev holds no headers"

# Unpacked away from /usr, the programs find their library and translations where they lie.
root=$scratch/root
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$dev" "$root"
libdir=$(dirname "$(find "$root" -name 'libCore.so.2')")
work=$scratch/work
make_v0_files "$work"
check_dbupdate "$root/usr/bin/dbupdate" "$work"
LD_LIBRARY_PATH=$libdir check_labcurve "$root/usr/bin/labcurve" "$work"
build_pkgconfig_consumer "$libdir/pkgconfig" "$scratch/consumer"
LD_LIBRARY_PATH=$libdir check_loads_core_from "$scratch/consumer/consumer" "$libdir"
LD_LIBRARY_PATH=$libdir check_consumer "$scratch/consumer/consumer" "$work"

# The .tar.gz holds the whole install, runtime and development files, under one folder.
mkdir "$scratch/tarball"
tar -xzf "$tarball" -C "$scratch/tarball"
top=$(echo "$scratch/tarball/"*)
for file in bin/dbupdate include/labcore/profile.h share/labcore/translations/core_en.qm; do
    [[ -e $top/$file ]] || fail "$tarball holds no $file"
done
for file in libCore.so.2 cmake/LabCore/LabCoreConfig.cmake pkgconfig/labcore.pc; do
    [[ -n $(find "$top" -path "*/$file") ]] || fail "$tarball holds no $file"
done
make_v0_files "$scratch/work-tarball"
check_dbupdate "$top/bin/dbupdate" "$scratch/work-tarball"
echo "package: all checks passed"

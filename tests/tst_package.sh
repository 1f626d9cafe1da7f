#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The packages that cpack makes, used the way an installer uses them. Usage:
#     tst_package.sh SOURCE_DIR BUILD_DIR QT_MAJOR
# Builds the .tar.gz and the .deb packages, checks their names, dependencies and contents,
# has lintian check the .deb packages (any error, and any warning that the README does not
# list as kept, fails), unpacks them into a scratch folder and runs their dbupdate and
# labcurve and a consumer built against them, and runs the dbupdate of the .tar.gz.
# Last it installs the .deb packages with apt-get into a clean minimal Debian root of this
# machine's release (debootstrap; ${LAB_ROOTS:-SOURCE_DIR/build-roots}/<release>-clean, made
# once and reused, as purging the packages leaves it clean), runs the installed programs and
# manual page there, purges the packages and checks that no file of theirs is left.
# With LAB_PACKAGE_INSTALL=system the packages go into the running system instead, which must
# then be a throw-away one. Both need root rights; without them the test fails.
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
doc=$(echo "$packages/${name}-doc_"*.deb)
tarball=$(echo "$packages/$name-"*.tar.gz)
for package in "$runtime" "$dev" "$doc" "$tarball"; do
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
multiarch=$(gcc -print-multiarch)
[[ $contents == *" ./usr/lib/$multiarch/labcore/libCore.so.2.0"* ]] ||
    fail "$runtime holds Core elsewhere than usr/lib/$multiarch/labcore"
for page in dbupdate labcurve; do
    [[ $contents == *" ./usr/share/man/man1/$page.1.gz"* ]] || fail "$runtime holds no manual page of $page"
done
[[ $(dpkg-deb -c "$doc") == *" ./usr/share/doc/$name-doc/html/index.html"* ]] ||
    fail "$doc holds no usr/share/doc/$name-doc/html/index.html"
[[ $(dpkg-deb -f "$doc" Architecture) == all ]] || fail "$doc is not of architecture all"
for package in "$runtime" "$dev" "$doc"; do
    package_name=$(dpkg-deb -f "$package" Package)
    for file in copyright changelog.gz; do
        [[ $(dpkg-deb -c "$package") == *" ./usr/share/doc/$package_name/$file"* ]] ||
            fail "$package holds no usr/share/doc/$package_name/$file"
    done
done

# lintian: no error, and no warning but those the README lists as kept, with their reasons.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh tests)"
kept=$(sed -n '/^### Warnings of lintian kept/,/^#/p' "$src/README.md" | sed -n 's/^- `\([a-z0-9.+-]*\)`.*/\1/p')
# With --fail-on none lintian fails only when it could not check; the tags are judged below.
lintian --fail-on none "$runtime" "$dev" "$doc" >"$scratch/lintian.log" 2>"$scratch/lintian.err" ||
    fail "lintian could not check the packages: $(cat "$scratch/lintian.err")"
while read -r severity package tag _; do
    case $severity in
    E:) fail "lintian: $(cat "$scratch/lintian.log")" ;;
    W:) grep -qxF "$tag" <<<"$kept" || fail "lintian warns of $tag, which the README does not list as kept:
$(cat "$scratch/lintian.log")" ;;
    esac
done <"$scratch/lintian.log"

# Unpacked away from /usr, the programs find their library and translations where they lie.
root=$scratch/root
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$dev" "$root"
libdir=$(dirname "$(find "$root" -name 'libCore.so.2')")
work=$scratch/work
make_v0_files "$work"
check_dbupdate "$root/usr/bin/dbupdate" "$work"
check_labcurve "$root/usr/bin/labcurve" "$work"
check_loads_core_from "$root/usr/bin/labcurve" "$libdir"
build_pkgconfig_consumer "$root/usr/lib/$multiarch/pkgconfig" "$scratch/consumer"
check_loads_core_from "$scratch/consumer/consumer" "$libdir"
check_consumer "$scratch/consumer/consumer" "$work"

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

# Installed with apt-get, as an administrator installs them: the programs and the manual page
# work from the installed files, and purging leaves none of them behind.
install=$scratch/install
mkdir -p "$install/work"
cp "$runtime" "$dev" "$doc" "$install/"
make_v0_files "$install/work"
cp "$src/examples/pt-curve.csv" "$install/"
for package in "$runtime" "$dev" "$doc"; do
    dpkg-deb -c "$package"
done | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >"$install/files"
printf '%s\n' "/usr/lib/$multiarch/labcore" /usr/include/labcore "/usr/lib/$multiarch/cmake/LabCore" \
    /usr/share/labcore "/usr/share/doc/$name" "/usr/share/doc/$name-dev" "/usr/share/doc/$name-doc" \
    >"$install/folders"
cat >"$install/run.sh" <<'SCRIPT'
# Runs as root where the packages are to be installed; $1 is this folder as seen there.
set -eu
dir=$1
cd "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
# What a run that failed half-way left installed goes first (and the other Qt's packages).
left=$(dpkg-query -W -f '${Package} ${Status}\n' 'labcore-qt*' 2>/dev/null | awk '$4 != "not-installed" { print $1 }')
[ -z "$left" ] || apt-get purge -y -qq --autoremove $left >/dev/null
apt-get update -qq
apt-get install -y -qq ./*.deb >apt.log 2>&1 || fail "apt-get install failed: $(cat apt.log)"
packages=$(for deb in ./*.deb; do dpkg-deb -f "$deb" Package; done)
for package in $packages; do
    [ "$(dpkg-query -W -f '${Status}' "$package")" = "install ok installed" ] || fail "$package is not installed"
done
page=$(man -w dbupdate) || fail "man -w dbupdate finds no page"
[ "$page" = /usr/share/man/man1/dbupdate.1.gz ] || fail "man -w dbupdate: $page"
man -w labcurve >/dev/null || fail "man -w labcurve finds no page"
cd work
dbupdate dbupdate.log dbupdate_en || fail "dbupdate exited with $?: $(cat dbupdate.log)"
labcurve import 1 PT ../pt-curve.csv || fail "labcurve import exited with $?"
list=$(labcurve list) || fail "labcurve list exited with $?"
case $list in *PT*421*) ;; *) fail "labcurve list printed: $list" ;; esac
labcurve plot 1 PT -o curve.png || fail "labcurve plot exited with $?"
[ "$(head -c 8 curve.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "labcurve plot wrote no PNG"
cd ..
apt-get purge -y -qq --autoremove $packages >apt.log 2>&1 || fail "apt-get purge failed: $(cat apt.log)"
while read -r file; do
    [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$file is left after apt-get purge"
done <files
while read -r folder; do
    [ ! -e "$folder" ] || fail "$folder is left after apt-get purge"
done <folders
echo "installed, run and purged: $packages" | tr '\n' ' '
echo
SCRIPT
if [[ ${LAB_PACKAGE_INSTALL:-} == system ]]; then
    [[ $(id -u) -eq 0 ]] || fail "LAB_PACKAGE_INSTALL=system needs root rights"
    (cd / && sh "$install/run.sh" "$install") || fail "installing into the system failed"
else
    # shellcheck source=../scripts/debian-root.sh
    source "$src/scripts/debian-root.sh"
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    clean=${LAB_ROOTS:-$src/build-roots}/$suite-clean
    mkdir -p "$(dirname "$clean")"
    # One test at a time in the root: the Qt 5 and Qt 6 packages conflict.
    exec 9>"$clean.lock"
    flock 9
    debian_root_make "$suite" "$clean" man-db ||
        fail "cannot make the clean Debian root $clean (root rights and debootstrap needed)"
    debian_root_run "$clean" --bind "$install" /labcore-package -- sh /labcore-package/run.sh /labcore-package ||
        fail "installing into the clean root $clean failed"
fi
echo "package: all checks passed"

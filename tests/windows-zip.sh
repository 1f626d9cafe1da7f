#!/usr/bin/env bash
# The Windows zip as a laboratory unpacks it, in a Wine prefix that has nothing else: its
# dbupdate.exe upgrades the legacy files of each schema version to the same log, tables and rows
# as the Linux dbupdate on the same files (the log in the same bytes, whatever the code page),
# loads its translation from beside the .exe, and its labcurve.exe lists and draws the curves.
# Usage: tests/windows-zip.sh UNPACKED_BIN LINUX_DBUPDATE   (scripts/test-windows.sh runs it,
# with WINEPREFIX set to the fresh prefix)
set -euo pipefail
cd "$(dirname "$0")/.."

bin=$1
linux=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

for file in Core.dll dbupdate.exe labcurve.exe dbupdate_en.qm core_en.qm Qt5Core.dll Qt5Sql.dll \
    platforms/qwindows.dll platforms/qoffscreen.dll sqldrivers/qsqlite.dll libstdc++-6.dll \
    libgcc_s_seh-1.dll libwinpthread-1.dll; do
    [[ -e $bin/$file ]] || fail "the zip has no bin/$file"
done

contents() {
    local db=$1 table
    sqlite3 "$db" "select type, name, tbl_name, sql from sqlite_master order by type, name"
    for table in $(sqlite3 "$db" "select name from sqlite_master where type = 'table' order by name"); do
        echo "== $table"
        sqlite3 -header "$db" "select * from \"$table\"" | sort
    done
}

windows_path() { echo "Z:${1//\//\\}"; }

for set in v0 v0-rows v1-rows v2-rows; do
    for side in linux windows; do
        mkdir -p "$work/$set-$side"
        for file in profile data qc; do
            if [[ $set == *-rows ]]; then
                cat "tests/fixtures/$file-${set%-rows}.sql" "tests/fixtures/$file-$set.sql"
            else
                cat "tests/fixtures/$file-$set.sql"
            fi | sqlite3 "$work/$set-$side/$file.db"
        done
        echo "Earlier run of the installer" >"$work/$set-$side/dbupdate.log"
    done
    # The Linux build keeps its translation beside the program too; here it is found in ".".
    cp "$(dirname "$linux")/dbupdate_en.qm" "$work/$set-linux/"
    status_linux=0
    status_windows=0
    (cd "$work/$set-linux" && "$linux" dbupdate.log dbupdate_en) || status_linux=$?
    (cd "$work/$set-windows" && wine "$(windows_path "$bin/dbupdate.exe")" dbupdate.log dbupdate_en \
        </dev/null 2>>"$work/wine.log") || status_windows=$?
    [[ $status_linux == "$status_windows" ]] ||
        fail "$set: dbupdate exits with $status_linux on Linux, $status_windows on Windows"
    cmp -s "$work/$set-linux/dbupdate.log" "$work/$set-windows/dbupdate.log" || {
        diff -u "$work/$set-linux/dbupdate.log" "$work/$set-windows/dbupdate.log" | head -20
        fail "$set: the logs of dbupdate differ"
    }
    for file in profile data qc; do
        diff -u <(contents "$work/$set-linux/$file.db") <(contents "$work/$set-windows/$file.db") ||
            fail "$set: $file.db differs after dbupdate"
    done
    caption=$(sqlite3 "$work/$set-windows/profile.db" \
        "select value from profile where name = 'patient/sampleType'")
    [[ $caption == "Sample type" ]] ||
        fail "$set: dbupdate.exe did not load the translation beside it: '$caption'"
    echo "dbupdate.exe on $set: exit $status_windows, $(wc -l <"$work/$set-windows/dbupdate.log") log lines, the same bytes as on Linux"
done

# A Chinese caption of the untranslated seeding, in the log and the file alike.
mkdir -p "$work/chinese"
for file in profile data qc; do sqlite3 "$work/chinese/$file.db" <"tests/fixtures/$file-v0.sql"; done
(cd "$work/chinese" && wine "$(windows_path "$bin/dbupdate.exe")" dbupdate.log </dev/null \
    2>>"$work/wine.log") || fail "dbupdate.exe without a translation failed"
caption=$(sqlite3 "$work/chinese/profile.db" "select value from profile where name = 'patient/sampleType'")
[[ $caption == "样本类型" ]] || fail "dbupdate.exe seeded '$caption' for the sample type"

# labcurve.exe on the upgraded files: the list, and a picture drawn off screen.
out=$work/v0-rows-windows
sample=$(windows_path "$PWD/examples/pt-curve.csv")
(cd "$out" && wine "$(windows_path "$bin/labcurve.exe")" list </dev/null >"$work/list.txt" \
    2>>"$work/wine.log") || fail "labcurve.exe list failed"
grep -q "PT" "$work/list.txt" || fail "labcurve.exe lists no PT curve: $(cat "$work/list.txt")"
(cd "$out" && wine "$(windows_path "$bin/labcurve.exe")" import 1 PT \
    "$sample" </dev/null 2>>"$work/wine.log" &&
    wine "$(windows_path "$bin/labcurve.exe")" plot 1 PT -o curve.png </dev/null \
        2>>"$work/wine.log") || fail "labcurve.exe import and plot failed"
[[ $(head -c 8 "$out/curve.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
    fail "labcurve.exe drew no PNG"

if [[ $failed -ne 0 ]]; then
    echo "The Windows zip fails; Wine's output:"
    tail -n 30 "$work/wine.log"
    exit 1
fi
echo "The Windows zip runs on its own: dbupdate.exe as on Linux, labcurve.exe lists and draws."

#!/usr/bin/env bash
# The builds against Qt 5 and Qt 6 on the same files: dbupdate of either upgrades the same
# legacy files to the same log and the same tables and rows, and clot curves saved by one
# are read by the other, in the same bytes. Usage: tests/crossbuild.sh QT5_BUILD QT6_BUILD
# (scripts/test.sh runs it as: tests/crossbuild.sh build build-qt6)
set -euo pipefail
cd "$(dirname "$0")/.."

qt5=$1
qt6=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# Every table of a file with its rows (sorted), and the schema as SQLite keeps it.
contents() {
    local db=$1
    sqlite3 "$db" "select type, name, tbl_name, sql from sqlite_master order by type, name"
    for table in $(sqlite3 "$db" "select name from sqlite_master where type = 'table' order by name"); do
        echo "== $table"
        sqlite3 -header "$db" "select * from \"$table\"" | sort
    done
}

# Makes the files of one set in dir: legacy files of each schema version with and without
# rows, empty files, no files, and a profile.db whose upgrade fails (a trigger ends the
# transaction the way a full disk does) with the files after it missing.
make_set() {
    local set=$1 dir=$2 file
    mkdir -p "$dir"
    case $set in
    v0 | v1)
        for file in profile data qc; do sqlite3 "$dir/$file.db" <"tests/fixtures/$file-$set.sql"; done
        ;;
    v0-rows | v1-rows | v2-rows)
        for file in profile data qc; do
            cat "tests/fixtures/$file-${set%-rows}.sql" "tests/fixtures/$file-$set.sql" |
                sqlite3 "$dir/$file.db"
        done
        ;;
    empty) for file in profile data qc; do : >"$dir/$file.db"; done ;;
    missing) ;;
    disk-full)
        cat tests/fixtures/profile-v0.sql tests/fixtures/profile-v0-rows.sql - <<'SQL' |
create table version(version integer); insert into version values(1);
create trigger full before insert on version begin select raise(rollback, 'disk full'); end;
SQL
            sqlite3 "$dir/profile.db"
        ;;
    esac
    echo "Earlier run of the installer" >"$dir/dbupdate.log"
}

for set in v0 v0-rows v1 v1-rows v2-rows empty missing disk-full; do
    make_set "$set" "$work/$set-qt5"
    make_set "$set" "$work/$set-qt6"
    status5=0
    status6=0
    (cd "$work/$set-qt5" && "$OLDPWD/$qt5/dbupdate/dbupdate" dbupdate.log) || status5=$?
    (cd "$work/$set-qt6" && "$OLDPWD/$qt6/dbupdate/dbupdate" dbupdate.log) || status6=$?
    [[ $status5 == "$status6" ]] || fail "$set: dbupdate exits with $status5 on Qt 5, $status6 on Qt 6"
    diff -u "$work/$set-qt5/dbupdate.log" "$work/$set-qt6/dbupdate.log" ||
        fail "$set: the logs of dbupdate differ"
    for file in profile data qc; do
        [[ -e $work/$set-qt5/$file.db || -e $work/$set-qt6/$file.db ]] || continue
        diff -u <(contents "$work/$set-qt5/$file.db") <(contents "$work/$set-qt6/$file.db") ||
            fail "$set: $file.db differs after dbupdate"
    done
    echo "dbupdate on $set: exit $status5, $(wc -l <"$work/$set-qt5/dbupdate.log") log lines, same on both"
done

# Translations: each build's dbupdate loads the .qm that the other build's lrelease made.
make_set v0-rows "$work/translated-qt5"
make_set v0-rows "$work/translated-qt6"
cp "$qt6/dbupdate/dbupdate_en.qm" "$work/translated-qt5/"
cp "$qt5/dbupdate/dbupdate_en.qm" "$work/translated-qt6/"
(cd "$work/translated-qt5" && "$OLDPWD/$qt5/dbupdate/dbupdate" dbupdate.log dbupdate_en) ||
    fail "Qt 5 dbupdate with the translation of Qt 6 failed"
(cd "$work/translated-qt6" && "$OLDPWD/$qt6/dbupdate/dbupdate" dbupdate.log dbupdate_en) ||
    fail "Qt 6 dbupdate with the translation of Qt 5 failed"
for qt in qt5 qt6; do
    caption=$(sqlite3 "$work/translated-$qt/profile.db" \
        "select value from profile where name = 'patient/sampleType'")
    [[ $caption == "Sample type" ]] || fail "$qt did not load the other build's translation: '$caption'"
done
diff -u <(contents "$work/translated-qt5/profile.db") <(contents "$work/translated-qt6/profile.db") ||
    fail "profile.db differs after dbupdate with the other build's translation"
echo "translations: each dbupdate seeds 'Sample type' from the .qm of the other build"

# Clot curves: written by one build, read by the other, and the blobs byte for byte alike.
blobs() { sqlite3 "$1/data.db" "select patientId, item, hex(curve) from curve order by 1, 2"; }
"$qt5/tests/curveexchange" write "$work/curves-qt5" || fail "Qt 5 cannot write curves"
"$qt6/tests/curveexchange" write "$work/curves-qt6" || fail "Qt 6 cannot write curves"
"$qt6/tests/curveexchange" read "$work/curves-qt5" || fail "Qt 6 does not read the curves of Qt 5"
"$qt5/tests/curveexchange" read "$work/curves-qt6" || fail "Qt 5 does not read the curves of Qt 6"
diff <(blobs "$work/curves-qt5") <(blobs "$work/curves-qt6") >/dev/null ||
    fail "the curve blobs of Qt 5 and Qt 6 differ"
[[ $(blobs "$work/curves-qt5" | wc -l) -eq 5 ]] || fail "not every curve was saved"
echo "clot curves: $(blobs "$work/curves-qt5" | wc -l) blobs alike, each read by the other build"

if [[ $failed -ne 0 ]]; then
    echo "The Qt 5 and Qt 6 builds disagree."
    exit 1
fi
echo "The Qt 5 and Qt 6 builds agree."

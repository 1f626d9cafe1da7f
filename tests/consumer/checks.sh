# shellcheck shell=bash disable=SC2154 # src is set by the test that sources this file
# Checks shared by tst_install.sh and tst_package.sh, sourced with these set:
# src (the checkout), build (its build folder), qt (the Qt major version), scratch (a
# scratch folder that the test removes).

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# make_v0_files DIR: profile.db, data.db and qc.db at version 0 with rows, as an old
# installation leaves them (the fixtures of the tests, through the sqlite3 shell).
make_v0_files() {
    mkdir -p "$1"
    local file
    for file in profile data qc; do
        cat "$src/tests/fixtures/$file-v0.sql" "$src/tests/fixtures/$file-v0-rows.sql" |
            sqlite3 "$1/$file.db" || fail "cannot create $1/$file.db"
    done
}

# check_dbupdate PROGRAM DIR: runs an installed dbupdate in DIR as an installer does, with the
# English translation named on the command line; the program has to find it in its installed
# translations folder, since neither DIR, its parent nor Qt's translations path holds one.
check_dbupdate() {
    local program=$1 dir=$2 status=0 file version caption
    (cd "$dir" && "$program" dbupdate.log dbupdate_en) || status=$?
    [[ $status -eq 0 ]] || fail "$program exited with $status; log: $(cat "$dir/dbupdate.log")"
    # qc.db keeps its layout and has no version table.
    for file in profile data; do
        version=$(sqlite3 "$dir/$file.db" "select version from version")
        [[ $version == 2 ]] || fail "$file.db is at version '$version' after $program"
    done
    caption=$(sqlite3 "$dir/profile.db" "select value from profile where name = 'patient/sampleType'")
    [[ $caption == "Sample type" ]] ||
        fail "$program seeded the caption '$caption': no English translation found"
}

# check_labcurve PROGRAM DIR: the installed labcurve lists the curves of DIR, a folder of
# upgraded database files, from another working folder and without a display.
check_labcurve() {
    local output
    output=$(cd / && env -u QT_QPA_PLATFORM -u DISPLAY "$1" --dir "$2" list 2>&1) ||
        fail "$1 list failed: $output"
    [[ $output == "patient  sample  date"*"PT"* ]] || fail "$1 list printed: $output"
}

# build_pkgconfig_consumer PKGCONFIGDIR OUTDIR: builds tests/consumer with pkg-config alone.
build_pkgconfig_consumer() {
    mkdir -p "$2"
    PKG_CONFIG_PATH=$1 make --no-print-directory -s -C "$2" -f "$src/tests/consumer/Makefile" ||
        fail "the pkg-config consumer does not build against $1"
}

# check_consumer PROGRAM DIR: runs a consumer in DIR, a folder of upgraded database files, and
# compares what it printed through Core with what Core holds there.
check_consumer() {
    local output expected
    output=$(cd "$2" && QT_QPA_PLATFORM=offscreen "$1" 2>&1) || fail "$1 failed: $output"
    expected="sample type: Sample type
result: Not clotted
curve: 12 points, OD at x = 5.5: 0.30103"
    [[ $output == "$expected" ]] || fail "$1 printed:
$output
instead of:
$expected"
}

# check_loads_core_from BINARY DIR: BINARY loads libCore from DIR, not from anywhere else,
# without LD_LIBRARY_PATH (a run path may reach DIR by a path with .. in it).
check_loads_core_from() {
    local line path
    line=$(env -u LD_LIBRARY_PATH ldd "$1" | grep 'libCore\.so') || fail "$1 does not link libCore"
    path=$(sed -n 's/.*=> \(.*\) (0x.*/\1/p' <<<"$line")
    [[ -n $path && $(realpath -m "$(dirname "$path")") == "$(realpath "$2")" ]] ||
        fail "$1 loads Core elsewhere: $line"
}

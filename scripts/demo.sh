#!/usr/bin/env bash
# Upgrades a scratch set of version-0 database files with dbupdate, as an installer does,
# and shows the log, the schema version of each file and a few seeded settings; then stores a
# clot curve in the upgraded data.db with labcurve, lists the curves and draws the new one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Installs only what the demo uses (install-deps.sh qt5) and builds no tests.
scripts/build.sh --demo >/dev/null

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
for file in profile data qc; do
    cat "tests/fixtures/$file-v0.sql" "tests/fixtures/$file-v0-rows.sql" | sqlite3 "$demo/$file.db"
done
echo "Earlier run of the installer" > "$demo/dbupdate.log"

status=0
(cd "$demo" && ../dbupdate/dbupdate dbupdate.log) || status=$?

echo
echo "== dbupdate exited with $status; $demo/dbupdate.log:"
cat "$demo/dbupdate.log"
echo
echo "== schema versions"
for file in profile data qc; do
    version=$(sqlite3 "$demo/$file.db" "select version from version" 2>/dev/null || echo "- (no version table)")
    printf '%-11s %s   (integrity: %s)\n' "$file.db" "$version" \
        "$(sqlite3 "$demo/$file.db" "pragma integrity_check")"
done
echo
echo "== a few settings of profile.db"
sqlite3 -header -column "$demo/profile.db" \
    "select name, value, typeof(value) as kind from profile
     where name in ('FIB/report/dilution', 'dilution', 'patient/sampleType',
                    'schedule/test/PT', 'schedule/sample', 'specialValue/DD/P', 'DD/disable')"
echo
echo "== the lookup list 'department' of data.db, now compared without case"
sqlite3 -header -column "$demo/data.db" "select id, abbr, name from department where abbr = 'nk'"
echo
echo "== the same files read through the settings store of Core"
build/examples/profiledemo "$demo"

labcurve=build/labcurve/labcurve
echo
echo "== the clot curves of data.db (labcurve list); the upgraded file holds a damaged one"
"$labcurve" --dir "$demo" list
echo
echo "== a PT measurement of sample 7 (examples/pt-curve.csv) stored through Core, listed again"
"$labcurve" --dir "$demo" import 1 PT examples/pt-curve.csv
"$labcurve" --dir "$demo" list
echo
echo "== its first points, exported as CSV"
"$labcurve" --dir "$demo" export 1 PT | sed -n 1,4p
echo
echo "== its pictures: the raw signal, and the OD with the window of its baseline"
"$labcurve" --dir "$demo" plot 1 PT -o "$demo/clotcurve.png"
"$labcurve" --dir "$demo" plot 1 PT --od -o "$demo/clotcurve-od.png"
ls -l "$demo/clotcurve.png" "$demo/clotcurve-od.png"
exit $status

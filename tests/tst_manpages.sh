#!/usr/bin/env bash
# The manual pages agree with the programs. Usage:
#     tst_manpages.sh SOURCE_DIR LABCURVE
# Each page renders without a warning of man; every option that `labcurve --help` lists is
# an option of labcurve(1), and every exit code it names is in its EXIT STATUS; dbupdate(1)
# names the files and exit codes that the README gives.
set -euo pipefail
src=$(realpath "$1")
labcurve=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v man >/dev/null || fail "man is not installed (scripts/install-deps.sh tests)"

# render PAGE: the page as man shows it on an 80-column terminal, plain text.
render() {
    local warnings
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) ||
        fail "man cannot render $1: $warnings"
    [[ -z $warnings ]] || fail "man warns of $1: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING= man -E UTF-8 -l "$1" 2>/dev/null | col -bx
}

# section TEXT NAME: the lines of a section of a rendered page.
section() {
    awk -v name="$2" '/^[A-Z]/ { inside = ($0 == name); next } inside' <<<"$1"
}

labcurve_page=$(render "$src/docs/labcurve.1")
help=$(env -u DISPLAY "$labcurve" --help)
options=$(section "$labcurve_page" OPTIONS)
listed=$(awk '/^Options:/ { inside = 1; next } /^[A-Z]/ { inside = 0 } inside' <<<"$help" |
    grep -oE '^ +-[^ ]+(, --[^ ]+)?' | tr ',' '\n' | tr -d ' ')
[[ -n $listed ]] || fail "labcurve --help lists no options: $help"
for option in $listed; do
    grep -qE -- "(^|[ ,])$option([ ,]|$)" <<<"$options" ||
        fail "labcurve --help lists $option, which labcurve(1) does not describe under OPTIONS"
done
codes=$(grep -oE 'Exit codes:.*' <<<"$help" | grep -oE '\b[0-9]+ [a-z]' | cut -d' ' -f1)
[[ -n $codes ]] || fail "labcurve --help names no exit codes: $help"
status=$(section "$labcurve_page" "EXIT STATUS")
for code in $codes; do
    grep -qE "^ +$code( |$)" <<<"$status" || fail "labcurve(1) does not describe exit code $code"
done

dbupdate_page=$(render "$src/docs/dbupdate.1")
files=$(section "$dbupdate_page" FILES)
for file in profile.db data.db qc.db share/labcore/translations; do
    grep -qF "$file" <<<"$files" || fail "dbupdate(1) names no $file under FILES"
done
status=$(section "$dbupdate_page" "EXIT STATUS")
for code in 0 1; do
    grep -qE "^ +$code( |$)" <<<"$status" || fail "dbupdate(1) does not describe exit code $code"
done
echo "manpages: all checks passed"

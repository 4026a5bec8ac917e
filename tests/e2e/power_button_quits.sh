#!/bin/bash
# A real mouse click on "ON", another on "Yes", and the program must end
# with status 0, leaving the run's two records in the surf log.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"

e2e_start
window=$(e2e_browser_window)

quit_program

log=$work/app/log.txt
head -c 9 "$log" | grep -qx 'SURFING: ' || fail "the surf log does not begin with the start record"
grep -q "^file://$work/app/html/intro.htm"$'\r'"\$" "$log" ||
  fail "the home page is missing from the end record"
expected_end=$(printf -- '-%.0s' $(seq 44); printf '\r\n.')
[ "$(tail -c 46 "$log"; printf .)" = "$expected_end" ] ||
  fail "the surf log does not end with the end record's line of hyphens"
echo "PASS: the program ended with status 0 after ON and Yes"

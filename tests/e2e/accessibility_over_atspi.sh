#!/bin/bash
# From another process, over the accessibility bus alone, as a screen
# reader would: the panels and speakers are push buttons named by their
# captions; a speaker's click shows the About box and its "O K" closes it;
# "ON" and "Yes" end the program with status 0. Skipped (77) where there is
# no AT-SPI client to run or the accessibility bus does not start.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"
client=$(dirname "$0")/press_over_atspi.py

e2e_setup_with_atspi "$@"

e2e_start
timeout 120 /usr/bin/python3 "$client" "$pid" || fail "over AT-SPI"
expect_clean_end "Yes"
grep -q "^-\{44\}"$'\r'"\$" "$work/app/log.txt" ||
  fail "no end record in the surf log after Yes"
echo "PASS: pressed over AT-SPI, and the program ended"

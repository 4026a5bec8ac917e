#!/bin/bash
# From another process, over the accessibility bus alone, as a screen
# reader would: the panels and speakers are push buttons named by their
# captions; a speaker's click shows the About box and its "O K" closes it;
# "ON" and "Yes" end the program with status 0. Skipped (77) where there is
# no AT-SPI client to run or the accessibility bus does not start.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"
client=$(dirname "$0")/press_over_atspi.py

if ! /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' \
  2>/dev/null; then
  echo "SKIP: no AT-SPI for Python"
  exit 77
fi
unset NO_AT_BRIDGE
e2e_setup "$@"
# The run's session bus starts the accessibility bus when asked for it.
if ! timeout 20 dbus-send --session --print-reply --dest=org.a11y.Bus \
  /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; then
  echo "SKIP: the accessibility bus does not start here"
  exit 77
fi

e2e_start
timeout 120 /usr/bin/python3 "$client" "$pid" || fail "over AT-SPI"
expect_clean_end "Yes"
grep -q "^-\{44\}"$'\r'"\$" "$work/app/log.txt" ||
  fail "no end record in the surf log after Yes"
echo "PASS: pressed over AT-SPI, and the program ended"

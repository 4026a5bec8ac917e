#!/bin/bash
# Real mouse clicks on "Favorites" and "&Add" store the home page in the
# favorites file; a click on a speaker shows the About box and "O K" closes
# it, so that "ON" and "Yes" then end the program.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"
e2e_start
window=$(e2e_browser_window)

click_control "$window" 6300 5850 1215 240
favorites=$(e2e_window '^ Favorites$' 20) ||
  fail "no Favorites dialog after clicking Favorites"
# The controls of the Name and Address frame lie in two frames: their
# corners add up.
click_control "$favorites" $((75 + 150 + 5175)) $((75 + 300 + 975)) 1140 315
click_control "$favorites" $((75 + 5625)) $((75 + 4500)) 1065 315

click_control "$window" 150 5475 990 690
about=$(e2e_window '^ About Moravik Pipkin$' 20) ||
  fail "no About box after clicking the left speaker"
click_control "$about" 3225 4200 915 315

# Quitting needs the browser window's input back: both dialogs have closed.
quit_program

expected="Pipkin"$'\r\n'"file://$work/app/html/intro.htm"$'\r\n'
[ "$(cat "$work/app/pref.txt"; printf .)" = "$expected." ] ||
  fail "the favorites file holds '$(cat -A "$work/app/pref.txt")', not the home page"
echo "PASS: Favorites and Add stored the home page; O K closed the About box"

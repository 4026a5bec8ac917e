#!/bin/bash
# The parent sees the day, with real clicks and keys: the child visits two
# pages and types an address the list refuses; "RC", the password, and
# "Activity..." on the settings dialog show today's window with both sites
# and the refusal with its line, read over the accessibility bus as a
# screen reader would. Skipped (77) where there is no AT-SPI client to run
# or the accessibility bus does not start.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"
reader=$(dirname "$0")/read_over_atspi.py

e2e_setup_with_atspi "$@"

password='Blue Fox 7!'
mkdir -p "$work/site"
printf '<html><head><title>First</title></head><body>one</body></html>' \
  >"$work/site/first.html"
printf '<html><head><title>Second</title></head><body>two</body></html>' \
  >"$work/site/second.html"
e2e_web_server "$work/site"
trap 'kill "$server" 2>/dev/null || true; kill -TERM -- "-$session_group" 2>/dev/null || true' EXIT
printf 'blocked.test\r\n' >"$work/app/nosurf.txt"

# The address box: 1950,5475 twips, 5565 x 315.
go_to() {
  click_control "$window" 1950 5475 5565 315
  xdotool key --clearmodifiers ctrl+a
  type_into "$window" "$1"
  xdotool key Return
}

e2e_start
window=$(e2e_browser_window)
# Two hosts of one server, each a site of its own.
go_to "http://127.0.0.1:$port/first.html"
e2e_window '^First - Moravik Pipkin$' 20 >/dev/null || fail "the first page did not load"
go_to "http://localhost:$port/second.html"
e2e_window '^Second - Moravik Pipkin$' 20 >/dev/null || fail "the second page did not load"
go_to "http://blocked.test/"
settings=$(choose_password_and_open_settings "$window" "$password")
[ -n "${PIPKIN_E2E_SHOT:-}" ] && import -window root "$PIPKIN_E2E_SHOT-settings.png"
# "Activity...": 2055,5100 twips, 1245 x 390.
click_control "$settings" 2055 5100 1245 390
activity=$(e2e_window '^ Activity$' 20) || fail "no Activity window after \"Activity...\""
[ -n "${PIPKIN_E2E_SHOT:-}" ] && import -window root "$PIPKIN_E2E_SHOT-activity.png"
timeout 60 /usr/bin/python3 "$reader" "$pid" " Activity" \
  "$(LC_ALL=C date +'%a %d.%m.%Y') (today)" "127.0.0.1" "localhost" \
  "blocked.test" "on the block list: line 1, \`blocked.test\`" ||
  fail "the Activity window does not show the day"
# "Close": 6060,5940 twips, 1590 x 390; then "O K" of the settings dialog.
click_control "$activity" 6060 5940 1590 390
wait_until 20 bash -c "! xdotool search --onlyvisible --name '^ Activity$' >/dev/null 2>&1" ||
  fail "Close did not close the Activity window"
click_control "$settings" 3375 5100 1590 390
end_run
echo "PASS: the Activity window showed both sites and the refused address of the day"

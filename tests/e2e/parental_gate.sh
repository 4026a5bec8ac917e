#!/bin/bash
# The parent's road, with real clicks and keys: "RC", the first password
# typed twice and once more in the password dialog, and the settings dialog
# shows. A second run goes straight to the password dialog, refuses a wrong
# password and opens the settings dialog for the right one.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"

password='Blue Fox 7!'

# Gives the window the keyboard and types the text into its focus.
type_into() {
  xdotool windowfocus --sync "$1"
  xdotool type --delay 15 "$2"
}

# "RC" stands at 7725,5475 twips, 465 x 315: its middle is 530,375 pixels.
click_remote_control() {
  xdotool mousemove --window "$1" 530 375 click 1
}

# The password dialog: types the text and clicks "O K", whose middle is at
# 160,63 pixels (1875,750 twips, 1065 x 390).
enter_password() {
  local dialog
  dialog=$(e2e_window '^ Pipkin$' 20) || fail "no password dialog"
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  # 3495 x 1380 twips; the first-password dialog is 2010 twips high.
  [ "$HEIGHT" -lt 120 ] || fail "the first-password dialog showed instead of the password dialog"
  type_into "$dialog" "$1"
  xdotool mousemove --window "$dialog" 160 63 click 1
}

wait_for_settings() {
  e2e_window '^ Parental Remote Control$' 20 >/dev/null || fail "$1"
}

end_run() {
  kill -TERM "$pid"
  timeout 20 tail --pid="$pid" -f /dev/null || fail "the program did not end"
  wait "$pid" || true
}

# First run: no password yet.
e2e_start
window=$(e2e_browser_window)
click_remote_control "$window"
first=$(e2e_window '^ Pipkin$' 20) || fail "no first-password dialog after clicking RC"
type_into "$first" "$password"
# Enter moves the focus to the second box, then to "O K", pressing nothing.
xdotool key Return
type_into "$first" "$password"
xdotool key Return
xdotool key Return
notice=$(e2e_window '^Atention!$' 20) || fail "the first password was not accepted"
xdotool windowfocus --sync "$notice" key Return
enter_password "$password"
wait_for_settings "no settings dialog after the first password"
end_run

# Second run: the password is kept.
e2e_start
window=$(e2e_browser_window)
click_remote_control "$window"
enter_password "blue fox 7!"
error=$(e2e_window '^Error!$' 20) || fail "a wrong password was not refused"
xdotool windowfocus --sync "$error" key Return
enter_password "$password"
wait_for_settings "no settings dialog after the right password"
end_run
echo "PASS: the first password opened the settings dialog, and in the next run only the right one did"

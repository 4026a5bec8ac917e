#!/bin/bash
# The parent's road, with real clicks and keys: "RC", the first password
# typed twice and once more in the password dialog, and the settings dialog
# shows. A second run goes straight to the password dialog, refuses a wrong
# password and opens the settings dialog for the right one.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"

password='Blue Fox 7!'

# First run: no password yet.
e2e_start
window=$(e2e_browser_window)
choose_password_and_open_settings "$window" "$password" >/dev/null
end_run

# Second run: the password is kept.
e2e_start
window=$(e2e_browser_window)
click_remote_control "$window"
enter_password "blue fox 7!"
error=$(e2e_window '^Error!$' 20) || fail "a wrong password was not refused"
xdotool windowfocus --sync "$error" key Return
enter_password "$password"
wait_for_settings "no settings dialog after the right password" >/dev/null
end_run
echo "PASS: the first password opened the settings dialog, and in the next run only the right one did"

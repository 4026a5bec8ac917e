#!/bin/bash
# The parent's road to the schedule, with real clicks: "RC" and a first
# password open the settings dialog, a click on the "Time" tab shows
# Monday's half-hours, a click blocks one and "Apply" writes Monday's day
# file with that half-hour's line turned from "0" to "1".
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"

day_file=$work/app/buffer/buf1.log
shot=$work/settings.png

# The check that runs every minute would stop surfing and ask for attention
# if it found the current half-hour blocked; the run blocks another one.
choose_free_slot

# Whether Monday's day file holds, byte for byte, 48 lines with only the
# given slot blocked (none for -1).
day_file_blocks() {
  cmp -s "$day_file" <(day_text "$1")
}

# Whether the clicked slot's toggle shows the fill colour, as RRGGBB.
slot_shows() {
  take_shot
  [ "$(convert "$shot" -format "%[hex:u.p{$slot_x,$slot_y}]" info:)" = "$1" ]
}

e2e_start
window=$(e2e_browser_window)
settings=$(choose_password_and_open_settings "$window" 'Green Owl 3?')
day_file_blocks -1 ||
  fail "Monday's day file did not start with 48 free half-hours"

click_settings_tab 2
find_time_toggles

slot_shows 0000FF ||
  fail "the toggle of slot $slot is not blue before the click"

click_control "$settings" "$slot_left" "$slot_top" 390 165
wait_until 10 slot_shows FF0000 ||
  fail "the toggle of slot $slot did not turn red at the click"
day_file_blocks -1 || fail "the day file changed before Apply"

click_time_apply
# Apply gives no sign of its own that the file is written.
wait_until 10 day_file_blocks "$slot" ||
  fail "after Apply Monday's day file holds '$(cat -A "$day_file")', not slot $slot blocked"

end_run
echo "PASS: the Time tab's toggle and Apply blocked slot $slot in Monday's day file"

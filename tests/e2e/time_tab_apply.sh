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
slot=29
now_slot=$((10#$(date +%H) * 2 + 10#$(date +%M) / 30))
if [ "$(date +%u)" -eq 1 ] && [ "$now_slot" -eq "$slot" ]; then slot=30; fi

# Monday's day file as it should read with only the given slot blocked
# (none for -1): 48 lines, each ended by CR LF.
day_text() {
  local index
  for index in $(seq 0 47); do
    if [ "$index" -eq "$1" ]; then printf '1\r\n'; else printf '0\r\n'; fi
  done
}

# Whether Monday's day file holds, byte for byte, 48 lines with only the
# given slot blocked (none for -1).
day_file_blocks() {
  cmp -s "$day_file" <(day_text "$1")
}

# The settings dialog as the screen shows it, in $shot.
take_shot() {
  import -window "$settings" "$shot"
}

# The tab row lies between the strip's top edge, at 75,150 twips, and the
# pages below it: the strip is 4815 twips high, a page 4440.
tab_row_height=$((4815 - 4440))

# The left and right edge, in pixels, of the five tab captions of the
# settings dialog, one caption a line: the columns of dark text in the tab
# row, a gap wider than a space between two captions. The theme places the
# captions; only their order is the program's.
tab_caption_columns() {
  local row=$((5040 / 15))x$((tab_row_height / 15))+$((75 / 15))+$((150 / 15))
  convert "$shot" -crop "$row" +repage -colorspace gray -compress none pgm:- |
    awk -v left=$((75 / 15)) 'NR == 2 { width = $1 }
      NR > 3 { for (i = 1; i <= NF; ++i) { if ($i < 100) dark[n % width] = 1; n++ } }
      END {
        for (x = 0; x < width; ++x) {
          if (!dark[x]) continue
          if (start == "" || x - end > 8) {
            if (start != "") print start + left, end + left
            start = x
          }
          end = x
        }
        if (start != "") print start + left, end + left
      }'
}

# The bounding box "left top right bottom", in pixels, of the shown slot
# toggles' fill (pure blue while allowed, pure red while blocked), or
# nothing while no toggle shows.
toggle_fill_box() {
  convert "$shot" txt:- | awk -F'[,: ]+' \
    '/#0000FF|#FF0000/ {
      x = $1; y = $2
      if (n++ == 0) { left = right = x; top = bottom = y }
      if (x < left) left = x; if (x > right) right = x
      if (y < top) top = y; if (y > bottom) bottom = y
    }
    END { if (n) print left, top, right, bottom }'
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

take_shot
mapfile -t captions < <(tab_caption_columns)
[ "${#captions[@]}" -eq 5 ] ||
  fail "found ${#captions[@]} tab captions, not 5: ${captions[*]}"
read -r time_left time_right <<<"${captions[2]}"
click_control "$settings" $((time_left * 15)) 150 \
  $(((time_right - time_left) * 15)) "$tab_row_height"

# The Time page paints its toggles once the strip has switched. Their fill
# lies a pixel inside each toggle's edge; the toggles stand at 675 and 1125
# twips, 390 x 165, the rows 150 twips apart from 75 on.
toggles_shown() {
  take_shot
  box=$(toggle_fill_box)
  [ -n "$box" ] || return 1
  read -r fill_left fill_top fill_right fill_bottom <<<"$box"
  [ $((fill_right - fill_left)) -eq $(((1125 + 390 - 675) / 15 - 3)) ] &&
    [ $((fill_bottom - fill_top)) -eq $(((150 * 23 + 165) / 15 - 3)) ]
}
box=
if ! wait_until 10 toggles_shown; then
  [ -n "$box" ] || fail "no half-hour toggles after clicking the Time tab"
  fail "the toggles' fill spans $box, not two columns of 24 toggles"
fi
grid_left=$(((fill_left - 1) * 15 - 675))
grid_top=$(((fill_top - 1) * 15 - 75))
slot_left=$((grid_left + (slot < 24 ? 675 : 1125)))
slot_top=$((grid_top + 75 + 150 * (slot % 24)))
slot_x=$(((slot_left * 2 + 390) / 30))
slot_y=$(((slot_top * 2 + 165) / 30))
slot_shows 0000FF ||
  fail "the toggle of slot $slot is not blue before the click"

click_control "$settings" "$slot_left" "$slot_top" 390 165
wait_until 10 slot_shows FF0000 ||
  fail "the toggle of slot $slot did not turn red at the click"
day_file_blocks -1 || fail "the day file changed before Apply"

click_control "$settings" $((grid_left + 2700)) $((grid_top + 3150)) 1440 345
# Apply gives no sign of its own that the file is written.
wait_until 10 day_file_blocks "$slot" ||
  fail "after Apply Monday's day file holds '$(cat -A "$day_file")', not slot $slot blocked"

end_run
echo "PASS: the Time tab's toggle and Apply blocked slot $slot in Monday's day file"

# Shared by the end-to-end runs: each runs the built program as a user
# would, from a copy of its application directory, in a session of its own
# (a fresh home, a runtime directory and a session bus, as a login gives),
# on an X server of its own (so that no other test's window lies over its
# buttons). Source it, then call `e2e_setup "$@"` first.

# Where a script's X servers start looking for a free display number: 100
# to 349 by its name, beyond the 99 that xvfb-run takes first.
e2e_display_base() {
  echo $((100 + $(basename "$1" | cksum | cut -d' ' -f1) % 250))
}

# Outside the X server: copy the program, start this script again inside
# xvfb-run and exit with its status. Inside: set up the session and return.
e2e_setup() {
  if [ "${1:-}" != "--inside" ]; then
    local app_source=$1
    work=$(mktemp -d)
    # The engine's processes may still be writing their cache for a moment
    # after the program has ended.
    cleanup() {
      for _ in 1 2 3 4 5 6 7 8 9 10; do
        rm -rf "$work" 2>/dev/null && return
        sleep 0.2
      done
      return 0
    }
    trap cleanup EXIT
    cp -a "$app_source" "$work/app"
    : > "$work/app/log.txt"
    # xvfb-run -a takes the first display number without a lock file, and
    # two runs that look at the same moment take the same one: each script
    # starts looking at a number of its own.
    xvfb-run -a -n "$(e2e_display_base "$0")" \
      -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" --inside "$work"
    exit $?
  fi
  work=$2
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/config
  export XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
  export XDG_RUNTIME_DIR=$work/run
  # The accessibility bus is the one this session's bus starts.
  unset AT_SPI_BUS_ADDRESS
  mkdir -p "$HOME"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  e2e_session_bus
}

# e2e_setup for a run that reads or drives the program over the
# accessibility bus; skips (77) where there is no AT-SPI client for Python
# or the run's session bus does not start the accessibility bus.
e2e_setup_with_atspi() {
  if ! /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' \
    2>/dev/null; then
    echo "SKIP: no AT-SPI for Python"
    exit 77
  fi
  unset NO_AT_BRIDGE
  e2e_setup "$@"
  if ! timeout 20 dbus-send --session --print-reply --dest=org.a11y.Bus \
    /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; then
    echo "SKIP: the accessibility bus does not start here"
    exit 77
  fi
}

# The run's session bus, in a process group of its own with what it starts
# (the accessibility bus and its registry among them): the group ends with
# the run, the services that were still starting as the bus went included.
e2e_session_bus() {
  local address=$work/bus-address
  mkfifo "$address"
  set -m
  dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-address=3 \
    3>"$address" >/dev/null 2>&1 </dev/null &
  set +m
  session_group=$!
  trap 'kill -TERM -- "-$session_group" 2>/dev/null || true' EXIT
  read -r -t 10 DBUS_SESSION_BUS_ADDRESS <"$address" ||
    { echo "FAIL: the session bus did not start" >&2; exit 1; }
  export DBUS_SESSION_BUS_ADDRESS
}

# Starts the program (the copied one unless given) in the background; its
# pid is in $pid.
e2e_start() {
  "${1:-$work/app/pipkin}" >"$work/pipkin.log" 2>&1 &
  pid=$!
}

fail() {
  echo "FAIL: $*" >&2
  sed 's/^/pipkin: /' "$work/pipkin.log" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
}

# The id of the shown window whose name matches the pattern, waiting for it
# (30 seconds unless told).
e2e_window() {
  local deadline=$((SECONDS + ${2:-30})) id
  while [ "$SECONDS" -lt "$deadline" ]; do
    id=$(timeout $((deadline - SECONDS)) \
      xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    # xdotool gives up with BadWindow when a window it is looking at closes
    # meanwhile, as the program's start-up windows do: it looks again.
    sleep 0.1
  done
  return 1
}

# Runs the command again every tenth of a second until it succeeds or the
# seconds have passed; for what gives no event to wait on.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# As a user would, wait until the home page shows: its title is in the
# window's caption.
e2e_browser_window() {
  e2e_window '^Pipkin - Moravik Pipkin$' || fail "the browser window did not show the home page"
}

# A real mouse click in the middle of a control placed in twips, 15 to the
# pixel, in the window's client area.
click_control() {
  local target=$1 left=$2 top=$3 width=$4 height=$5
  xdotool mousemove --window "$target" $(((left * 2 + width) / 30)) \
    $(((top * 2 + height) / 30)) click 1
}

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

# The settings dialog's window id, waiting for it; the text says what did
# not happen if it does not show.
wait_for_settings() {
  e2e_window '^ Parental Remote Control$' 20 || fail "$1"
}

# A program without a password yet, from its browser window: "RC", the
# password chosen in the first-password dialog, typed once more in the
# password dialog. Prints the settings dialog's window id.
choose_password_and_open_settings() {
  local browser=$1 password=$2 first notice
  click_remote_control "$browser"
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
}

# Ends the program as the system would at logout.
end_run() {
  kill -TERM "$pid"
  timeout 20 tail --pid="$pid" -f /dev/null || fail "the program did not end"
  wait "$pid" || true
}

# "ON", then "Yes" in the question; the program must end with status 0.
quit_program() {
  click_control "$window" 1275 5475 510 315
  local dialog
  dialog=$(e2e_window '^Pipkin$' 20) || fail "no question after clicking ON"
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  # "Yes" is the last button, at the box's lower right.
  xdotool mousemove --window "$dialog" $((WIDTH - 51)) $((HEIGHT - 26)) click 1
  expect_clean_end "Yes"
}

# The program must end within 20 seconds of the given step, with status 0.
expect_clean_end() {
  local status=0
  timeout 20 tail --pid="$pid" -f /dev/null || fail "the program did not end after $1"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

# Serves the directory on 127.0.0.1 at a port of its own, in $port; its
# log, $work/site.log, tells each request. The server's pid is in $server.
e2e_web_server() {
  /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 \
    >"$work/site.out" 2>"$work/site.log" &
  server=$!
  wait_until 10 grep -q 'port [0-9]' "$work/site.out" || { echo "FAIL: no web server" >&2; exit 1; }
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/site.out" | head -n 1)
}

# The settings dialog's pages, driven as a parent would: its tabs and the
# Time page's toggles, found on the screen. $settings is the dialog's
# window, $shot a picture of it.
take_shot() {
  import -window "$settings" "${shot:-$work/settings.png}"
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
  convert "${shot:-$work/settings.png}" -crop "$row" +repage -colorspace gray -compress none pgm:- |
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
  convert "${shot:-$work/settings.png}" txt:- | awk -F'[,: ]+' \
    '/#0000FF|#FF0000/ {
      x = $1; y = $2
      if (n++ == 0) { left = right = x; top = bottom = y }
      if (x < left) left = x; if (x > right) right = x
      if (y < top) top = y; if (y > bottom) bottom = y
    }
    END { if (n) print left, top, right, bottom }'
}

# A click on the settings dialog's tab of the index (0 General, 1
# Addresses, 2 Time, 3 Surf Log, 4 Password).
five_tab_captions() {
  take_shot
  mapfile -t captions < <(tab_caption_columns)
  [ "${#captions[@]}" -eq 5 ]
}
click_settings_tab() {
  local captions tab_left tab_right
  # The dialog may be mapped before the theme has drawn its tab row.
  wait_until 20 five_tab_captions ||
    fail "found ${#captions[@]} tab captions, not 5: ${captions[*]}"
  read -r tab_left tab_right <<<"${captions[$1]}"
  click_control "$settings" $((tab_left * 15)) 150 \
    $(((tab_right - tab_left) * 15)) "$tab_row_height"
}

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
# Waits for the Time page's toggles and places the grid ($grid_left,
# $grid_top, in twips) and the toggle of half-hour $slot in it ($slot_left,
# $slot_top in twips, its middle at $slot_x,$slot_y in pixels).
find_time_toggles() {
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
}

# The Time page's Apply.
click_time_apply() {
  click_control "$settings" $((grid_left + 2700)) $((grid_top + 3150)) 1440 345
}

# Monday's day file as it reads with only the given slot blocked (none for
# -1): 48 lines, each ended by CR LF.
day_text() {
  local index
  for index in $(seq 0 47); do
    if [ "$index" -eq "$1" ]; then printf '1\r\n'; else printf '0\r\n'; fi
  done
}

# A half-hour of Monday that is not now, so that blocking it stops nothing
# of the run: $slot.
choose_free_slot() {
  slot=29
  local now_slot=$((10#$(date +%H) * 2 + 10#$(date +%M) / 30))
  if [ "$(date +%u)" -eq 1 ] && [ "$now_slot" -eq "$slot" ]; then slot=30; fi
}

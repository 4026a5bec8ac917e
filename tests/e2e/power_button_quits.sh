#!/bin/bash
# Runs the built program as a user would: from a copy of its application
# directory, with a fresh home, on an X server of its own (so that no other
# test's window lies over its buttons). A real mouse click on "ON", another
# on "Yes", and the program must end with status 0, leaving the run's two
# records in the surf log.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  app_source=$1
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
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" --inside "$work"
  exit $?
fi

work=$2
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config
export XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
mkdir -p "$HOME"

"$work/app/pipkin" >"$work/pipkin.log" 2>&1 &
pid=$!
fail() {
  echo "FAIL: $*" >&2
  sed 's/^/pipkin: /' "$work/pipkin.log" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
}

# As a user would, wait until the home page shows: its title is in the
# window's caption.
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Pipkin - Moravik Pipkin$' | head -n 1) ||
  fail "the browser window did not show the home page"

# "ON" stands at 1275,5475 twips, 510 x 315: its middle is 102,375 pixels.
xdotool mousemove --window "$window" 102 375 click 1
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pipkin$' | head -n 1) ||
  fail "no question after clicking ON"
eval "$(xdotool getwindowgeometry --shell "$dialog")"
# "Yes" is the last button, at the box's lower right.
xdotool mousemove --window "$dialog" $((WIDTH - 51)) $((HEIGHT - 26)) click 1

status=0
timeout 20 tail --pid="$pid" -f /dev/null || fail "the program did not end after Yes"
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"

log=$work/app/log.txt
head -c 9 "$log" | grep -qx 'SURFING: ' || fail "the surf log does not begin with the start record"
grep -q "^file://$work/app/html/intro.htm"$'\r'"\$" "$log" ||
  fail "the home page is missing from the end record"
expected_end=$(printf -- '-%.0s' $(seq 44); printf '\r\n.')
[ "$(tail -c 46 "$log"; printf .)" = "$expected_end" ] ||
  fail "the surf log does not end with the end record's line of hyphens"
echo "PASS: the program ended with status 0 after ON and Yes"

#!/bin/bash
# The Pipkin session's launcher: the scale it picks for each screen size
# and the screen it finds among the kernel's connectors; then, where cage
# can run, the session itself on cage's headless backend, which must show
# Pipkin's window and end when Pipkin ends.
# Usage: pipkin_session_test.sh APP_DIR (the build tree's app/)
set -euo pipefail
app=$(cd "$1" && pwd)
launcher=$app/pipkin-session
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

PIPKIN_SESSION_FUNCTIONS_ONLY=1 . "$launcher"

# width height scale: the window is 632 x 425 at a scale of 1.
while read -r width height expected; do
  got=$(pipkin_session_scale "$width" "$height")
  [ "$got" = "$expected" ] ||
    fail "a ${width}x$height screen gives scale $got, not $expected"
done <<'TABLE'
632 425 1
631 425 1
632 424 1
800 600 1
1024 768 1
1264 850 2
1263 850 1
1280 1024 2
1366 768 1
1920 1080 2
1920 1200 2
2560 1440 3
2560 1600 3
1895 1275 2
1896 1275 3
3840 2160 5
7680 4320 10
0 0 1
x 1080 1
1920x1080 1080 1
-1920 1080 1
99999999999 1080 1
TABLE
[ "$(pipkin_session_scale '' '')" = 1 ] || fail "no screen size gives no scale 1"

# The first connected connector's first (preferred) mode.
drm=$(mktemp -d)
trap 'rm -rf "$drm"' EXIT
connector() {  # name status modes...
  local dir=$drm/$1
  mkdir -p "$dir"
  echo "$2" >"$dir/status"
  shift 2
  printf '%s\n' "$@" >"$dir/modes"
}
[ -z "$(pipkin_session_screen_size "$drm")" ] ||
  fail "no connector gives a screen size"
connector card0-HDMI-A-1 disconnected
connector card0-eDP-1 connected 2560x1600 1920x1200
connector card1-DP-1 connected 1280x1024
mkdir "$drm/card0" "$drm/version"
[ "$(pipkin_session_screen_size "$drm")" = 2560x1600 ] ||
  fail "the screen is $(pipkin_session_screen_size "$drm"), not 2560x1600"
# An interlaced mode is named with an "i" after its size.
rm -rf "${drm:?}"/card*
connector card0-VGA-1 connected 1920x1080i 1024x768
[ "$(pipkin_session_screen_size "$drm")" = 1920x1080 ] ||
  fail "an interlaced mode's size is $(pipkin_session_screen_size "$drm")"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "PASS: the launcher's scale and screen"

# The session under cage, headless. cage refuses to run as root, and runs
# its program through its X server, Xwayland.
skip() { echo "SKIP: $*"; exit 77; }
command -v cage >/dev/null || skip "cage is not installed (apt-get install cage)"
command -v Xwayland >/dev/null ||
  skip "Xwayland is not installed (apt-get install xwayland)"
command -v xdotool >/dev/null || skip "xdotool is not installed"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || skip "cage does not run as root, and no setpriv"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env)
fi
work=$(mktemp -d)
chmod 755 "$work"
session=
cleanup() {
  [ -n "$session" ] && kill "$session" 2>/dev/null
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$work" "$drm" 2>/dev/null && return
    sleep 0.2
  done
  return 0
}
trap cleanup EXIT
cp -a "$app" "$work/app"
: >"$work/app/log.txt"
mkdir -m 700 "$work/home" "$work/run"
[ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$work/app" "$work/home" "$work/run"

# A user's login gives the session these; the rest is headless cage's.
"${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u GDK_SCALE \
  HOME="$work/home" XDG_RUNTIME_DIR="$work/run" PATH="$PATH" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  ${WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS:+WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1} \
  cage -d -- "$work/app/pipkin-session" >"$work/session.log" 2>&1 &
session=$!

wait_until() {  # seconds command...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
program_pid() {
  local child
  for child in $(pgrep -P "$session"; pgrep -P "$(pgrep -P "$session" | head -n 1)" 2>/dev/null); do
    if [ "$(readlink "/proc/$child/exe" 2>/dev/null)" = "$work/app/pipkin" ]; then
      pid=$child
      return 0
    fi
  done
  return 1
}
session_fail() {
  echo "FAIL: $*" >&2
  sed 's/^/session: /' "$work/session.log" >&2
  exit 1
}
pid=
if ! wait_until 30 program_pid; then
  if ! kill -0 "$session" 2>/dev/null &&
     grep -q 'Unable to drop root\|Cannot create\|Failed to' "$work/session.log"; then
    sed 's/^/session: /' "$work/session.log"
    skip "cage cannot run here"
  fi
  session_fail "the session did not start Pipkin"
fi
environment=$(tr '\0' '\n' <"/proc/$pid/environ")
scale=$(sed -n 's/^GDK_SCALE=//p' <<<"$environment")
display=$(sed -n 's/^DISPLAY=//p' <<<"$environment")
[[ "$scale" =~ ^[1-9][0-9]*$ ]] || session_fail "Pipkin runs with GDK_SCALE '$scale'"
[ -n "$display" ] || session_fail "Pipkin runs without cage's X server"
grep -qx 'GDK_BACKEND=x11' <<<"$environment" ||
  session_fail "Pipkin does not run on cage's X server"
title_shown() {
  "${as_user[@]}" env DISPLAY="$display" xdotool search --onlyvisible --name 'Moravik Pipkin$' \
    >/dev/null 2>&1
}
wait_until 60 title_shown || session_fail "no window of Pipkin's on cage's X server"
wait_until 30 grep -q '^SURFING: ' "$work/app/log.txt" ||
  session_fail "Pipkin did not write its start record"

# What ON and Yes do, as a termination signal asks of it.
kill -TERM "$pid"
wait_until 20 eval '! kill -0 "$session" 2>/dev/null' ||
  session_fail "the session did not end when Pipkin ended"
status=0
wait "$session" || status=$?
session=
[ "$status" -eq 0 ] || session_fail "the session ended with status $status"
[ "$(tail -c 46 "$work/app/log.txt" | head -c 44)" = "$(printf -- '-%.0s' $(seq 44))" ] ||
  session_fail "Pipkin did not write its end record"
echo "PASS: the session showed Pipkin at scale $scale and ended with it"

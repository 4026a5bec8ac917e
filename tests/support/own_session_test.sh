#!/bin/bash
# The test programs' sessions are their own. A shell without a session bus
# (root, ssh, CI) on a machine with dbus-launch (Debian's dbus-x11, on every
# desktop) makes GLib ask dbus-launch for the bus of the display, which it
# starts once, with the environment of the first program that asks, for
# every program on that display; the accessibility bus it starts lives in
# that program's home and goes with it. Here two test programs run one
# after the other on one display, under a dbus-launch that does what
# Debian's does for GLib: the second must still load a page, neither may
# ask for the display's bus, and nothing either started may outlive it.
#
# Usage (on a display): own_session_test.sh GUI_TESTS
set -euo pipefail
gui_tests=$1
[ -n "${DISPLAY:-}" ] || { echo "own_session_test.sh needs a display" >&2; exit 2; }

work=$(mktemp -d)
cleanup() {
  if [ -s "$work/display-bus/pid" ]; then
    kill "$(cat "$work/display-bus/pid")" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/display-bus"

# GLib runs `dbus-launch --autolaunch=MACHINE-ID --binary-syntax
# --close-stderr` and reads the bus address up to its NUL; dbus-launch gives
# every caller on the display the one bus, started by the first.
cat >"$work/bin/dbus-launch" <<EOF
#!/bin/sh
state=$work/display-bus
echo "\$*" >>"\$state/calls"
if ! [ -s "\$state/pid" ] || ! kill -0 "\$(cat "\$state/pid")" 2>/dev/null; then
  dbus-daemon --session --fork --print-address=3 --print-pid=4 \
    3>"\$state/address" 4>"\$state/pid" || exit 1
fi
printf '%s\0' "\$(head -n 1 "\$state/address")"
EOF
chmod +x "$work/bin/dbus-launch"

# A program with a page in the engine, on a desktop's starting point: no
# session bus, no runtime directory, no accessibility bus named.
run_program() {
  mkdir "$work/$1"
  env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR -u AT_SPI_BUS_ADDRESS \
    PATH="$work/bin:$PATH" TMPDIR="$work/$1" \
    "$gui_tests" --gtest_filter=EngineProbeTest.ShowsAPage \
    >"$work/$1.log" 2>&1 || {
    sed "s/^/$1: /" "$work/$1.log" >&2
    echo "FAIL: the $1 program failed" >&2
    exit 1
  }
  grep -q '^\[  PASSED  \] 1 test' "$work/$1.log" || {
    echo "FAIL: the $1 program ran no test" >&2
    exit 1
  }
}

# The processes, other than this script's, whose environment names the
# directory: the program and what it started carry its TMPDIR.
started_from() {
  grep -lsz "^TMPDIR=$work/$1\$" /proc/[0-9]*/environ |
    grep -v "^/proc/$$/" || true
}

run_program first
run_program second
# What a program started goes with it: the engine's helpers and the bus's
# services are given a moment to see it gone.
for program in first second; do
  for _ in $(seq 100); do
    [ -z "$(started_from "$program")" ] && break
    sleep 0.1
  done
  left=$(started_from "$program")
  if [ -n "$left" ]; then
    for entry in $left; do
      echo "left running: $(tr '\0' ' ' <"${entry%/environ}/cmdline")" >&2
    done
    echo "FAIL: the $program program left processes running" >&2
    exit 1
  fi
done

if [ -s "$work/display-bus/calls" ]; then
  echo "FAIL: a test program asked dbus-launch for the display's bus" >&2
  exit 1
fi
echo "PASS: each program had a session of its own and ended it"

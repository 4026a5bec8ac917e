# Shared by the end-to-end runs: each runs the built program as a user
# would, from a copy of its application directory, with a fresh home, on an
# X server of its own (so that no other test's window lies over its
# buttons). Source it, then call `e2e_setup "$@"` first.

# Outside the X server: copy the program, start this script again inside
# xvfb-run and exit with its status. Inside: set up the home and return.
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
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" --inside "$work"
    exit $?
  fi
  work=$2
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/config
  export XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
  mkdir -p "$HOME"
}

# Starts the program in the background; its pid is in $pid.
e2e_start() {
  "$work/app/pipkin" >"$work/pipkin.log" 2>&1 &
  pid=$!
}

fail() {
  echo "FAIL: $*" >&2
  sed 's/^/pipkin: /' "$work/pipkin.log" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
}

# The id of the shown window whose name matches the pattern, waiting for it.
e2e_window() {
  timeout "${2:-30}" xdotool search --sync --onlyvisible --name "$1" | head -n 1
}

# As a user would, wait until the home page shows: its title is in the
# window's caption.
e2e_browser_window() {
  e2e_window '^Pipkin - Moravik Pipkin$' || fail "the browser window did not show the home page"
}

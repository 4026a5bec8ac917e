#!/bin/sh
# Runs the start-up benchmark on an X server of its own.
# Usage: bench/startup.sh BUILD_DIR [RUNS]
set -eu
build=${1:-build}
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$build/bench/startup/startup_bench" "$build/app" \
  "$build/bench/startup/reference_browser" "${2:-7}"
